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

// The border's target and what drawing it remembers between passes.
struct nav_border_state {
    nav_border_rect target;
    bool light_background; // last decision of the automatic colour
    bool auto_fresh = true; // the next decision uses the single threshold
    int pulse_tick;         // 0 .. period - 1
};

// The focused element the border is drawn around.
const nav_border_rect &border_target();
// A new target from the tracker; false when it is the one there already.
// A new target has its automatic colour decided afresh.
bool take_border_target(const nav_border_rect &rect);
// The page lost its focused element; false when there was none.
bool drop_border_target();
// New border settings: the automatic colour decided afresh, the pulse at
// its first step.
void restart_border_look();
// The pulse's next step (100 ms later); nothing when it does not pulse.
void advance_border_pulse();

// Back to the start: no target, nothing remembered.
void focus_border_reset();
// For tests: what drawing the border remembers.
const nav_border_state &focus_border_state();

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
