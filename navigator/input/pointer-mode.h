// Pointer mode: a mouse pointer over the page, moved by the arrow keys or
// placed by the host. The page gets real pointer and scroll events.
#pragma once

#include <cstdint>

#include <glib.h>

#include "compositor/overlay-inputs.h"

// Whether pointer mode is on, where the pointer is and its hint are in
// overlay_inputs, which the compositor draws from.
struct nav_pointer_state {
    bool held_up, held_down, held_left, held_right;
    bool button_held;
    gint64 hold_started_at; // monotonic microseconds
    gint64 last_tick_at;
    guint motion_timer;     // 20 ms while arrows are held; 0 when none
};

// Switches pointer mode and sends "INDICATOR %d".
void set_pointer_mode(bool on);
// Moves the pointer by dx, dy screen pixels within the page area; what
// would go past an edge scrolls the page.
void move_pointer(double dx, double dy);
// Forgets the arrow keys held down, which stops a running movement.
void release_pointer_arrows();
// Lets go of a held pointer button with a button-up where the pointer is:
// its key's release may never come (the browser hidden meanwhile).
void release_pointer_button();

// Scrolls come only from pushing against an edge (move_pointer).
enum class pointer_event_kind { move, button_down, button_up, scroll };
// One pointer event (move, button-down or button-up) at the pointer's
// position, with the button's modifier while it is held; dx, dy are screen
// pixels.
void send_pointer_event(pointer_event_kind kind, double dx, double dy);

// Every 20 ms while arrows are held: moves the pointer at the ramped speed.
gboolean pointer_motion_tick(gpointer);

// Arrow and confirm keys in browser mode while pointer mode is on, with the
// evdev value (0 release, 1 press, 2 repeat).
void handle_pointer_key(uint32_t code, int32_t value);

// An event for the web view, in CSS pixels; time in milliseconds of the
// monotonic clock, truncated to 32 bits.
struct nav_pointer_event {
    pointer_event_kind kind;
    double x, y;
    double dx, dy; // moves and scrolls
    bool button1;  // the first button's modifier
    guint32 time_ms;
};

// The clock pointer mode reads and where its events go. Replaceable so that
// tests can set the time and record the events; nullptr restores the real
// ones (the monotonic clock, the web view's WPE view).
struct pointer_mode_io {
    gint64 (*now)(); // monotonic microseconds
    void (*deliver)(const nav_pointer_event &event);
};
void pointer_mode_set_io(const pointer_mode_io *io);

// Pointer mode's own state back to the start: no arrow or button held, no
// movement timer. Whether it is on and where the pointer is stay in
// overlay_inputs.
void pointer_mode_reset();
// For tests: the held keys and the movement as they are.
const nav_pointer_state &pointer_mode_state();
