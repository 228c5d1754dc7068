// Remote-control keys: the translation of evdev key events into what the
// page, the host or the browser does with them.
#pragma once

#include <cstdint>

#include <glib.h>

#include "web/key-gate.h"

struct nav_key_input_state {
    // A confirm-key press became a text-entry request: the rest of that
    // stroke is not passed on.
    bool enter_swallowed;
};

// Enter, OK or Select: the keys that confirm (a click in pointer mode).
bool is_confirm_key(uint32_t code);

// One evdev key event (value 0 release, 1 press, 2 repeat), from an input
// device or from the host's "tasta".
void translate_key(uint32_t code, int32_t value);
// A keyboard event with an X keysym and an evdev code for the web view.
void send_key_event(uint32_t keysym, uint32_t code, bool pressed);

// The browser was shown or hidden: a confirm stroke swallowed before is
// over, since its release may have gone to the host meanwhile.
void forget_swallowed_enter();

// The clock the repeat gate reads, and what translated keys reach besides
// the host lines and page scripts: the web view's key events, the page's
// focused field and pointer mode. Replaceable so that tests can set the time
// and record the calls; nullptr restores the real ones.
struct key_input_io {
    gint64 (*now)(); // monotonic microseconds
    void (*send_key_event)(uint32_t keysym, uint32_t code, bool pressed);
    void (*query_focused_field)(bool auto_focus, bool report_no_field);
    void (*handle_pointer_key)(uint32_t code, int32_t value);
};
void key_input_set_io(const key_input_io *io);

// No confirm stroke swallowed.
void key_input_reset();
// For tests: the translation's own state.
const nav_key_input_state &key_input_state();
