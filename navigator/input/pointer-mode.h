// Pointer mode: a mouse pointer over the page, moved by the arrow keys or
// placed by the host.
#pragma once

#include <cstdint>

#include <glib.h>

struct nav_pointer_state {
    bool pointer_on;
    // Screen pixels of the page area, within 0..latime x scara - 1 and
    // 0..inaltime x scara - 1.
    double pointer_x, pointer_y;
    bool held_up, held_down, held_left, held_right;
    bool button_held;
    gint64 hold_started_at; // monotonic microseconds
    gint64 last_tick_at;
    guint motion_timer;     // 20 ms while arrows are held; 0 when none
    guint hint_timer;       // 4 s "indicator" label; 0 when none
};

extern nav_pointer_state pointer_state;

// Switches pointer mode and sends "INDICATOR %d".
void set_pointer_mode(bool on);
// Moves the pointer by dx, dy screen pixels within the page area.
void move_pointer(double dx, double dy);
// Forgets the arrow keys held down, which stops a running movement.
void release_pointer_arrows();

// Arrow and confirm keys in browser mode while pointer mode is on, with the
// evdev value (0 release, 1 press, 2 repeat).
void handle_pointer_key(uint32_t code, int32_t value);
