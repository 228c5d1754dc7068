// The host's command lines on standard input.
#pragma once

#include <glib.h>

// The standard-input watch (readable, error, hang-up) on the main loop.
void watch_host_commands();

// Watch callback for standard input: reads, carries out every complete line,
// and ends the run with status 0 at end of input, hang-up or error, dropping
// the lines not yet carried out. Returns whether the watch stays.
gboolean handle_host_command(gint fd, GIOCondition condition, gpointer);

// Teardown: removes the watch and wipes what was read but not carried out.
void release_host_command_channel();
