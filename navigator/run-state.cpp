#include "run-state.h"

nav_options options;
nav_run_state run;

void quit_main_loop(int exit_code)
{
    run.exit_code = exit_code;
    if (run.main_loop)
        g_main_loop_quit(run.main_loop);
}
