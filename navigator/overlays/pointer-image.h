// The arrow of pointer mode, drawn straight into the screen.
#pragma once

#include <cstdint>

// Draws the arrow with its tip at the pointer position on the given screen
// page, clipped to the screen, and records in pointer_rect what it covers.
void draw_pointer(uint8_t *page);
