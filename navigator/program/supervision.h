// Supervision of the web process and the end of every run: crash counting
// across runs, the restart in processor drawing, "OPRIT" and the status.
#pragma once

#include <wpe/webkit.h>

void on_web_process_terminated(WebKitWebView *web_view, WebKitWebProcessTerminationReason reason,
                               gpointer);

// The command line of the restarted process: the saved one less its
// arguments (by position) and border options, then the current border
// settings, "--cpu", "--" and restart_address. Caller frees.
gchar **build_restart_arguments();

// Collects the children that end within about a second, kills the rest and
// waits for them; says how many on standard error.
void reap_children_before_restart();

// After the teardown: the crash accounting of a clean exit, then the
// re-execution, or "OPRIT" and the exit status of the run.
[[noreturn]] void finish_run();
