// The host's command lines on standard input.
#pragma once

#include <glib.h>

// The standard-input watch (readable, error, hang-up) on the main loop.
void watch_host_commands();

// Watch callback for standard input; returns whether the watch stays.
gboolean handle_host_command(gint fd, GIOCondition condition, gpointer);

// Teardown: removes the watch.
void release_host_command_channel();
