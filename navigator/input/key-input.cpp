#include "input/key-input.h"

nav_key_gate key_gate;
bool enter_swallowed;

void open_key_gate()
{
    key_gate.gate_closed = false;
}

// Not built yet: keys are not translated; a key reaches nobody.

void translate_key(uint32_t, int32_t)
{
}

void send_key_event(uint32_t, uint32_t, bool)
{
}
