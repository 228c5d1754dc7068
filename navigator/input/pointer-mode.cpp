#include "input/pointer-mode.h"

#include "host/host-messages.h"
#include "run-state.h"

nav_pointer_state pointer_state;

static double clamp_to_page(double value, double css_size)
{
    double last = css_size * options.scara - 1;
    if (value > last)
        return last;
    return value < 0 ? 0 : value;
}

void release_pointer_arrows()
{
    pointer_state.held_up = pointer_state.held_down = false;
    pointer_state.held_left = pointer_state.held_right = false;
}

// Not built yet: no pointer event reaches the page; only the state, the
// host's answers and the arrow the overlays draw exist.

void set_pointer_mode(bool on)
{
    release_pointer_arrows();
    pointer_state.pointer_on = on;
    if (on) {
        // The centre of the page until the focus border gives a better one.
        pointer_state.pointer_x =
            clamp_to_page(options.latime * options.scara / 2, options.latime);
        pointer_state.pointer_y =
            clamp_to_page(options.inaltime * options.scara / 2, options.inaltime);
    }
    send_to_hostf("INDICATOR %d", on ? 1 : 0);
}

void move_pointer(double dx, double dy)
{
    pointer_state.pointer_x = clamp_to_page(pointer_state.pointer_x + dx, options.latime);
    pointer_state.pointer_y = clamp_to_page(pointer_state.pointer_y + dy, options.inaltime);
}

void handle_pointer_key(uint32_t, int32_t)
{
    // Not built yet: keys never reach pointer mode.
}
