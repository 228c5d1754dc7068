// The overlay compositor: focus border, labels, volume display and pointer,
// drawn by the browser straight into the visible screen over the copied
// page. The page buffer keeps the clean page: what an overlay covered is
// restored from it before the overlays are drawn elsewhere.
#pragma once

#include "overlays/overlay-pixels.h"
#include "screen/screen.h"

#include <glib.h>

// Draws the overlays again when they may be drawn; with restore false the
// screen under them has just been refreshed from the page.
void draw_overlays_if_allowed(bool restore);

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

// The page committed a new document: the border loses its target.
void clear_border_target();

// Host command "chenar": stores the border settings (positions in the name
// lists), chooses the automatic colour afresh, restarts the pulse and draws
// the overlays again.
void apply_border_settings(bool on, int colour, int shape, int thickness, int pulse);

// Shows the volume display for level 0..100 (0 when muted) for duration_ms
// (500..60000), replacing one that is shown.
void show_volume_display(int level, bool muted, int duration_ms);

// Where the pointer arrow was last drawn, kept apart from the damage list.
extern nav_rect pointer_rect;
extern bool pointer_rect_valid;

// The label drawn in the last pass (borrowed from its label record; nullptr
// when none) and where.
extern const nav_overlay_image *label_image;
extern int label_x, label_y;

// The volume display while it is shown (owned), where the last pass put
// it, and the one-shot timer that removes it (0 when none).
extern nav_overlay_image *volume_image;
extern int volume_x, volume_y;
extern guint volume_timer;
