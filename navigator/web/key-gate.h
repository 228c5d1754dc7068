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
extern nav_key_gate key_gate;

// The page committed a new document or acknowledged the last key.
void open_key_gate();
