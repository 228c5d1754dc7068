// The one font face of the run, shared by the labels and the volume display,
// and the text drawing they have in common.
#pragma once

#include "screen/overlay-image.h"

#include <cstdint>
#include <ft2build.h>
#include FT_FREETYPE_H

// Sizes of the text boxes at the run's scale.
struct nav_font_metrics {
    int px;        // font size in pixels: trunc(20 x scale + 0.5)
    int frame;     // width of the box's frame
    int ascender;  // pixels above the baseline
    int descender; // pixels below it
};
// Sets the face to the run's pixel size; false when there is no face or it
// does not take that size.
bool set_overlay_font_size(nav_font_metrics *metrics);

// Sum of the horizontal advances of the text's glyphs loaded with the
// default flags; glyphs that fail to load count nothing.
int64_t measure_text(const char *text);
// Draws the text in white from pen x on the baseline, each glyph blended by
// its coverage and clipped to the image.
void draw_text(nav_overlay_image *image, const char *text, int64_t pen, int64_t baseline);
// One 8-bit coverage bitmap with its top-left corner at (left, top), rows
// top to bottom whatever the sign of its pitch; only pixels inside the
// image are touched.
void draw_glyph_bitmap(nav_overlay_image *image, const FT_Bitmap &bitmap, int64_t left,
                       int64_t top);
