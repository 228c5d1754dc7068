// The key repeat gate, which the page opens: in browser mode at most one
// keydown the page has not acknowledged is in flight, and autorepeats
// meanwhile are dropped.
#pragma once

#include <glib.h>

struct nav_key_gate {
    bool gate_closed;
    gint64 gate_keydown_at; // monotonic microseconds of the last gated keydown
    unsigned skipped_repeats;
};

// A gated keydown reaches the page now: the gate closes until the page
// acknowledges it.
void key_gate_note_keydown(gint64 now);
// Whether an autorepeat may reach the page now: the gate is open, or the
// last keydown has waited for its acknowledgement for 15 seconds.
bool key_gate_lets_repeat_pass(gint64 now);
// An autorepeat was dropped; the count goes with the key's release.
void key_gate_count_skipped_repeat();
// The repeats dropped since the last call, and the count back at zero.
unsigned key_gate_take_skipped_repeats();

// The page committed a new document or acknowledged the last key.
void open_key_gate();

// The gate open, with no keydown and no repeat counted.
void key_gate_reset();
// For tests: the gate as it is.
const nav_key_gate &key_gate_state();
