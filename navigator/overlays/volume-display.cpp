/*
 * Lays the display out from the font's size: speaker, bar and optional number go left to right in
 * a framed box, and the drawing steps repeat the offsets summed in the width, so a change to one
 * must reach the others. The caller gets the finished image, or nullptr when the box cannot be
 * made.
 */
#include "overlays/volume-display.h"

#include "overlays/overlay-font.h"
#include "overlays/overlay-pixels.h"

#include <algorithm>

namespace {

constexpr uint32_t white = 0xffffffff, track_colour = 0xff4a5468, fill_colour = 0xfff5b83d,
                   cross_colour = 0xffeb2828;

// "X" the speaker, "W" its sound waves (left out when muted), 11 x 10 cells.
const char *const speaker[] = {
    "....X......", "...XX....W.", "XXXXX......", "XXXXX..W.W.", "XXXXX..W.W.",
    "XXXXX..W.W.", "XXXXX..W.W.", "XXXXX......", "...XX....W.", "....X......",
};

} // namespace

nav_overlay_image *build_volume_image(int level, bool muted)
{
    // The clamp keeps the fill inside its track and the number within three digits.
    level = std::clamp(level, 0, 100);
    nav_font_metrics metrics;
    // The number needs the font; the rest of the display does not.
    bool with_number = set_overlay_font_size(&metrics);
    const int64_t px = metrics.px, b = metrics.frame;
    // With px 24: u is 12, height 48 and v (48 - 12) / 10 = 3, so the speaker is 33 x 30 and
    // starts at top 9.
    const int64_t u = px / 2, height = 2 * px;
    const int64_t v = 2 * px - u < 10 ? 1 : (2 * px - u) / 10;
    const int64_t bar = device_px(200), thickness = px < 12 ? 4 : px / 3;
    // Measured on the widest text, so the box keeps its width as the level changes.
    const int64_t number = with_number ? measure_text("100") : 0;
    const int64_t width = u + 11 * v + u + bar + (number > 0 ? number + u : 0) + u;
    nav_overlay_image *image = new_framed_box(width, height, b);
    if (!image)
        return nullptr;

    const int64_t top = (height - 10 * v) / 2;
    for (int r = 0; r < 10; r++)
        for (int k = 0; k < 11; k++) {
            char cell = speaker[r][k];
            if (cell == 'X' || (cell == 'W' && !muted))
                fill_image_rect(image, u + k * v, top + r * v, v, v, white);
        }
    if (muted)
        for (int i = 0; i <= 4; i++) {
            // The two diagonals run over columns 6 to 10 and rows 2 to 6, where the waves were
            // left out, and meet at column 8, row 4.
            fill_image_rect(image, u + (6 + i) * v, top + (2 + i) * v, v, v, cross_colour);
            fill_image_rect(image, u + (10 - i) * v, top + (2 + i) * v, v, v, cross_colour);
        }

    const int64_t bar_x = 2 * u + 11 * v, bar_y = (height - thickness) / 2;
    fill_image_rect(image, bar_x, bar_y, bar, thickness, track_colour);
    // Multiplied before dividing: a bar of 200 at level 37 fills 74.
    fill_image_rect(image, bar_x, bar_y, bar * level / 100, thickness, fill_colour);

    if (number > 0) {
        char text[4];
        g_snprintf(text, sizeof text, "%d", level);
        draw_text(image, text, 3 * u + 11 * v + bar,
                  (height + metrics.ascender - metrics.descender) / 2);
    }
    return image;
}
