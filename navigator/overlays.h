// The overlay compositor: focus border, labels, volume display and pointer,
// drawn by the browser over the copied page.
#pragma once

// Draws the overlays again when they may be drawn; with restore false the
// screen under them has just been refreshed from the page.
void draw_overlays_if_allowed(bool restore);
