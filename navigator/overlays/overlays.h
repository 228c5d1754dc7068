// The overlay compositor: focus border, labels, volume display and pointer,
// drawn by the browser over the copied page.
#pragma once

#include "screen/screen.h"

// Draws the overlays again when they may be drawn; with restore false the
// screen under them has just been refreshed from the page.
void draw_overlays_if_allowed(bool restore);

// Forgets every rectangle the overlays covered: the screen under them was
// repainted whole.
void empty_damage_list();

// A length in CSS pixels as device pixels: trunc(length x scale + 0.5), at
// least 1. Every overlay size and the pointer's step use it.
int device_px(double length);

// Records a screen rectangle an overlay covered, clipped to the screen; the
// list holds at most 16 and drops what does not fit.
void add_damage(int x, int y, int width, int height);

// Overlays may be drawn: not HbbTV, a screen exists, and the framebuffer is
// not handed to the host (hidden).
bool overlays_allowed();

// What the overlays show changed: restore under them and draw them again.
void refresh_overlays();

// Where the pointer arrow was last drawn, kept apart from the damage list.
extern nav_rect pointer_rect;
extern bool pointer_rect_valid;
