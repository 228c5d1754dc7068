/*
 * Decides whether this start runs with the JIT and passes the choice on through engine variables.
 * The fall-back must be applied first, because the environment is built from the flag it may set.
 */
#include "process/jit-switches.h"

#include "host/host-messages.h"
#include "process/engine-environment.h"
#include "process/jit-crash-file.h"
#include "run-state.h"

void apply_interpreter_fallback()
{
    jit_crash_counts counts = read_jit_crash_file();
    // One counted crash leaves the JIT on, and a JIT already off is not reported as a fall-back.
    if (run.jit_off || counts.first != 2)
        return;
    run.jit_off = true;
    run.interpreter_fallback = true;
    send_to_host("JIT-REZERVA interpretor");
}

void set_jit_environment()
{
    const char *jit = run.jit_off ? "0" : "1";
    set_engine_variable("JSC_useJIT", jit, true);
    set_engine_variable("JSC_useRegExpJIT", jit, true);
    // The optimising tiers cost more memory than a receiver can spare.
    set_engine_variable("JSC_useFTLJIT", "0", true);
    set_engine_variable("JSC_useDFGJIT", "0", true);
    set_engine_variable("JSC_jitMemoryReservationSize", "8388608", true);
}
