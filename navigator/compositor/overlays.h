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

// What the compositor keeps between passes.
struct nav_compositor_state {
    // Where the pointer arrow was last drawn, kept apart from the damage
    // list.
    nav_rect pointer_rect;
    bool pointer_rect_valid;
    // The label drawn in the last pass (borrowed from its label record;
    // nullptr when none) and where.
    const nav_overlay_image *label_image;
    int label_x, label_y;
    // The volume display while it is shown (owned), where the last pass put
    // it, and the one-shot timer that removes it (0 when none).
    nav_overlay_image *volume_image;
    int volume_x, volume_y;
    guint volume_timer;
    guint pulse_timer; // 100 ms while a pulsing border shows; 0 when none
};

// Stops the volume display's and the pulse's timers, frees the volume
// display and forgets what was drawn where.
void compositor_reset();
// For tests: what the compositor keeps.
const nav_compositor_state &compositor_state();
// For tests: the volume display shows the given image (owned from now on;
// nullptr for none), with no timer; nothing is drawn until the next pass.
void compositor_use_volume_image_for_tests(nav_overlay_image *image);
