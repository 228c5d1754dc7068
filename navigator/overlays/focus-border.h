// The focus border: the page script that tracks the focused element, the
// geometry it reports, and the border drawn around it in the setting's
// shape, colour, thickness and pulse.
#pragma once

#include <cstdint>
#include <wpe/webkit.h>

// The focused element on the screen (screen pixels); absent at start.
struct nav_border_rect {
    bool present;
    int x, y, width, height;
};
extern nav_border_rect border_rect;

// What drawing the border remembers between passes.
struct nav_border_state {
    bool light_background; // last decision of the automatic colour
    bool auto_fresh = true; // the next decision uses the single threshold
    int pulse_tick;         // 0 .. period - 1
    guint pulse_timer;      // 100 ms while a pulsing border shows; 0 when none
};
extern nav_border_state border_state;

// The tracker's text ("x y w h vw" in CSS pixels, or "-") to a screen
// rectangle. False when the message must be ignored: a value that is not
// finite.
bool border_rect_from_message(const char *text, nav_border_rect *rect);
extern const char border_tracker_script[];

// Draws the border on the given screen page. In full (pulse_only false) it
// also samples the page for the automatic colour and records damage; the
// pulse only repaints the coloured band.
void draw_focus_border(uint8_t *page, bool pulse_only);

// Ticks of 100 ms in one pulse of the setting; 0 when it does not pulse.
int border_pulse_period();
uint32_t border_outline_colour();
double pulse_factor();
uint32_t pulsed_border_colour();
