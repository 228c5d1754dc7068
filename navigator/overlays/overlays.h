// The overlay compositor: focus border, labels, volume display and pointer,
// drawn by the browser over the copied page.
#pragma once

// Draws the overlays again when they may be drawn; with restore false the
// screen under them has just been refreshed from the page.
void draw_overlays_if_allowed(bool restore);

// Forgets every rectangle the overlays covered: the screen under them was
// repainted whole.
void empty_damage_list();
