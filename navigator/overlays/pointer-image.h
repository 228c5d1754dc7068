// The arrow of pointer mode, drawn straight into the screen.
#pragma once

#include "screen/screen.h"

#include <cstdint>

// Draws the arrow with its tip at (x, y) on the given screen page, clipped to
// the screen. Returns the rectangle it covered; empty (width or height 0)
// when none of it is on the screen.
nav_rect draw_pointer(uint8_t *page, double x, double y);
