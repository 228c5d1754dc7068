// Standard input as the host's command channel.
#pragma once

#include <glib.h>

// Start-up: watches standard input (readable, error, hang-up) with
// handle_host_command.
void watch_host_commands();

// The watch callback: reads, carries out every complete line, and ends the
// run with status 0 at end of input, hang-up or error, dropping the lines not
// yet carried out. Returns whether the watch stays.
gboolean handle_host_command(gint fd, GIOCondition condition, gpointer);

// Teardown: removes the watch and wipes what was read but not carried out.
void release_host_command_channel();
