#include "process/supervision.h"

#include <cstdlib>

#include "host/host-messages.h"
#include "run-state.h"

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer)
{
    // Not built yet: no crash accounting and no restart in processor
    // drawing; every end of the web process ends the run.
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        send_to_host("EROARE memorie");
    else
        send_to_host("EROARE proces-web");
    quit_main_loop(3);
}

gboolean on_no_frame_timeout(gpointer)
{
    // Not built yet: never armed, and a page without frames is left alone.
    return G_SOURCE_REMOVE;
}

void request_cpu_restart(const char *)
{
    // Not built yet: no re-execution; the run just ends.
    quit_main_loop(3);
}

void finish_run()
{
    // Not built yet: neither the clean-exit crash accounting nor the
    // re-execution happen before "OPRIT".
    send_to_host("OPRIT");
    g_clear_pointer(&run.saved_arguments, g_strfreev);
    g_clear_pointer(&run.restart_address, g_free);
    exit(run.exit_code);
}
