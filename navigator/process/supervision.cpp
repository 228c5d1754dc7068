#include "process/supervision.h"

#include <cstdlib>

#include "host/host-messages.h"
#include "run-state.h"

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer)
{
    // The crash accounting and the restart in processor drawing come with
    // supervision; until then every end of the web process ends the run.
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        send_to_host("EROARE memorie");
    else
        send_to_host("EROARE proces-web");
    quit_main_loop(3);
}

void finish_run()
{
    // The clean-exit crash accounting and the re-execution come here, before
    // "OPRIT", with supervision.
    send_to_host("OPRIT");
    g_clear_pointer(&run.saved_arguments, g_strfreev);
    g_clear_pointer(&run.restart_address, g_free);
    exit(run.exit_code);
}
