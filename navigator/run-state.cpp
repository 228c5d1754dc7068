/*
 * Defines the shared globals and the two requests that end the main loop.
 */
#include "run-state.h"

#include "host/host-messages.h"

#include <wpe/webkit.h>

nav_options options;
nav_run_state run;

void quit_main_loop(int exit_code)
{
    run.exit_code = exit_code;
    if (run.main_loop)
        g_main_loop_quit(run.main_loop);
}

void request_cpu_restart(const char *reason)
{
    send_to_hostf("REZERVA procesor %s", reason);
    const char *current = run.web_view ? webkit_web_view_get_uri(run.web_view) : nullptr;
    // Frees the address of an earlier request; a missing or empty current address gives way to the
    // start address.
    g_free(run.restart_address);
    run.restart_address = g_strdup(current && *current ? current : run.start_address);
    run.restart_requested = true;
    quit_main_loop(EXIT_WEB_PROCESS);
}
