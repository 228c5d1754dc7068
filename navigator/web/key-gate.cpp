#include "web/key-gate.h"

// Named as the host tests reach it through the debugger.
static nav_key_gate key_gate;

// A page that never acknowledges still gets one autorepeat this often.
static constexpr gint64 gate_timeout_us = 15 * G_USEC_PER_SEC;

void key_gate_note_keydown(gint64 now)
{
    key_gate.gate_closed = true;
    key_gate.gate_keydown_at = now;
}

bool key_gate_lets_repeat_pass(gint64 now)
{
    return !key_gate.gate_closed || now - key_gate.gate_keydown_at >= gate_timeout_us;
}

void key_gate_count_skipped_repeat()
{
    key_gate.skipped_repeats++;
}

unsigned key_gate_take_skipped_repeats()
{
    unsigned count = key_gate.skipped_repeats;
    key_gate.skipped_repeats = 0;
    return count;
}

void open_key_gate()
{
    key_gate.gate_closed = false;
}

void key_gate_reset()
{
    key_gate = {};
}

const nav_key_gate &key_gate_state()
{
    return key_gate;
}
