// The remote control's evdev devices: opened at start, watched on the main
// loop, grabbed while the browser is shown.
#pragma once

#include <glib.h>

// Opens every `intrare` path (read-only, non-blocking, close-on-exec) and
// keeps the first 16 in the run state; a path that fails is reported on
// standard error and skipped.
void open_input_devices();

// One main-loop watch per open device, calling read_input_events.
void watch_input_devices();

// Watch callback: reads the device's events; returns whether the watch stays.
gboolean read_input_events(gint fd, GIOCondition condition, gpointer);

// EVIOCGRAB on (grab) or off for every device.
void grab_input_devices(bool grab);
