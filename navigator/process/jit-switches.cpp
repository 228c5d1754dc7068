#include "process/jit-switches.h"

#include <glib.h>

#include "host/host-messages.h"
#include "process/jit-crash-file.h"
#include "run-state.h"

void apply_interpreter_fallback()
{
    jit_crash_counts counts = read_jit_crash_file();
    if (options.fara_jit || counts.first != 2)
        return;
    options.fara_jit = TRUE;
    run.interpreter_fallback = true;
    send_to_host("JIT-REZERVA interpretor");
}

void set_jit_environment()
{
    const char *jit = options.fara_jit ? "0" : "1";
    g_setenv("JSC_useJIT", jit, TRUE);
    g_setenv("JSC_useRegExpJIT", jit, TRUE);
    // The optimising tiers cost more memory than a receiver can spare.
    g_setenv("JSC_useFTLJIT", "0", TRUE);
    g_setenv("JSC_useDFGJIT", "0", TRUE);
    g_setenv("JSC_jitMemoryReservationSize", "8388608", TRUE);
}
