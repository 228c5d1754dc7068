// The overlay compositor: focus border, labels, volume display and pointer,
// drawn by the browser straight into the visible screen over the copied
// page. The page buffer keeps the clean page: what an overlay covered is
// restored from it before the overlays are drawn elsewhere.
#pragma once

#include "screen/screen.h"

#include <glib.h>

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

// Only the pointer moved: the page restored where the arrow was, then the
// overlays drawn again over it, the arrow last.
void refresh_pointer_overlay();

// The focus border's band was just drawn again: what lies above it drawn
// again where the last pass put it, in its order, recording no damage.
void redraw_overlays_above_border(uint8_t *page);

// Where the pointer arrow was last drawn, kept apart from the damage list.
extern nav_rect pointer_rect;
extern bool pointer_rect_valid;

// What the last pass drew, in the order drawn; every rectangle lies inside
// the screen and is at least 1 x 1.
enum { NAV_MAX_DAMAGE = 16 };
struct nav_damage_list {
    nav_rect rects[NAV_MAX_DAMAGE];
    int count;
};
extern nav_damage_list damage_list;

// The label drawn in the last pass (borrowed from its label record; nullptr
// when none) and where.
extern const nav_overlay_image *label_image;
extern int label_x, label_y;

// The volume display while it is shown (owned), where the last pass put
// it, and the one-shot timer that removes it (0 when none).
extern nav_overlay_image *volume_image;
extern int volume_x, volume_y;
extern guint volume_timer;
