// Supervision of the web process and the end of every run.
#pragma once

#include <wpe/webkit.h>

void on_web_process_terminated(WebKitWebView *web_view, WebKitWebProcessTerminationReason reason,
                               gpointer);

// The 15-second timer armed when a load finished before any frame came.
gboolean on_no_frame_timeout(gpointer);

// Asks for a re-execution in processor drawing (reason: a word for the
// host) and quits the main loop with 3.
void request_cpu_restart(const char *reason);

// After the teardown: "OPRIT" and the exit status of the run.
[[noreturn]] void finish_run();
