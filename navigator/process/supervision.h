// Supervision of the web process and the end of every run.
#pragma once

#include <wpe/webkit.h>

void on_web_process_terminated(WebKitWebView *web_view, WebKitWebProcessTerminationReason reason,
                               gpointer);

// After the teardown: "OPRIT" and the exit status of the run.
[[noreturn]] void finish_run();
