#include "web/key-gate.h"

nav_key_gate key_gate;

void open_key_gate()
{
    key_gate.gate_closed = false;
}
