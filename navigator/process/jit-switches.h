// The JIT switches of one run: the interpreter fall-back after counted
// crashes, and the environment that the engine's processes inherit.
#pragma once

// When the JIT is still on and the crash file counts two crashes: runs this
// start without JIT and says so ("JIT-REZERVA interpretor").
void apply_interpreter_fallback();

// Sets the "JSC_*" variables from `fara_jit`, overwriting inherited values.
void set_jit_environment();
