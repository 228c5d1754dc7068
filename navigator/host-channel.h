// Standard input as the host's command channel.
#pragma once

#include <glib.h>

// The watch callback on standard input (readable, error, hang-up, invalid):
// reads, carries out every complete line, and ends the run with status 0 at
// end of input, hang-up or error, dropping lines not yet carried out.
gboolean handle_host_command(GIOChannel *channel, GIOCondition condition, gpointer);

// Start-up: watches standard input with handle_host_command. Returns the
// channel, which teardown releases.
GIOChannel *watch_host_commands();
