// The host's command lines on standard input.
#pragma once

#include <glib.h>

// The standard-input watch (readable, error, hang-up) on the main loop:
// every complete line is carried out; end of input, hang-up or an error end
// the run with status 0, dropping the lines not yet carried out.
void watch_host_commands();

// Teardown: removes the watch and wipes what was read but not carried out.
void release_host_command_channel();
