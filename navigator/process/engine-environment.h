// Variables the run sets for the engine's processes, and the host's own
// values of them, given back before the browser re-executes itself.
#pragma once

// Sets name to value (an inherited value stays unless overwrite), first
// noting what the host had given for it.
void set_engine_variable(const char *name, const char *value, bool overwrite);

// Every variable set through set_engine_variable back to the host's value,
// or removed where the host gave none. The restarted process must read the
// host's choice, not this run's (an interpreter fall-back sets
// "JSC_useJIT" to "0", which a new run would take for the host's own).
void restore_engine_environment();
