/*
 * Blends and measures colours, fills clipped rectangles on the screen or in an image, and keeps
 * the list of screen rectangles the overlays covered. The fills clip in 64-bit arithmetic, while
 * the single-pixel screen functions leave the bounds to their caller. The damage list is the one
 * state held here: a pass appends to it in drawing order, and it has to be read for restoring
 * before it is emptied for the next pass.
 */
#include "overlays/overlay-pixels.h"

#include "run-state.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstring>

namespace {

nav_damage_list damage;

} // namespace

unsigned luminance(uint32_t pixel)
{
    unsigned red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
    // The weights add up to 256, so the shift by 8 maps white to exactly 255.
    return (77 * red + 150 * green + 29 * blue) >> 8;
}

uint32_t blend_argb(uint32_t under, uint32_t colour, unsigned a)
{
    uint32_t out = 0xff000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned c = (colour >> shift) & 0xff, u = (under >> shift) & 0xff;
        // Adding 127 rounds to the nearest value instead of down. The coverage must be 0 to 255: 0
        // keeps the pixel under it and 255 gives the colour itself.
        out |= ((c * a + u * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

bool page_pixel_at(int x, int y, uint32_t *pixel)
{
    if (!page_buffer.pixels)
        return false;
    // Three screen pixels show two page pixels, so column 1279 reads page column 852. The bounds
    // are checked after this, because the page buffer's size is in page pixels.
    if (run.copy_upscale) {
        x = static_cast<int>(2 * int64_t{ x } / 3);
        y = static_cast<int>(2 * int64_t{ y } / 3);
    }
    if (x < 0 || y < 0 || x >= page_buffer.width || y >= page_buffer.height)
        return false;
    memcpy(pixel, page_buffer.pixels + (static_cast<size_t>(y) * page_buffer.width + x) * 4, 4);
    return true;
}

uint32_t screen_pixel_at(const uint8_t *page, int x, int y)
{
    uint32_t pixel;
    // Rows are found by the stride, which may be more than width x 4.
    memcpy(&pixel, page + static_cast<int64_t>(y) * screen.stride + int64_t{ x } * 4, 4);
    return pixel;
}

void put_screen_pixel(uint8_t *page, int x, int y, uint32_t colour)
{
    memcpy(page + static_cast<int64_t>(y) * screen.stride + int64_t{ x } * 4, &colour, 4);
}

void fill_rect(uint8_t *page, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour)
{
    // Both edges are clipped, not the size, so a rectangle starting at -5 and 20 wide keeps its
    // columns 0 to 14.
    int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, screen.width);
    int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, screen.height);
    if (!page || x0 >= x1 || y0 >= y1)
        return;
    for (int64_t row = y0; row < y1; row++) {
        auto line = page + row * screen.stride;
        for (int64_t column = x0; column < x1; column++)
            memcpy(line + column * 4, &colour, 4);
    }
}

void draw_frame(uint8_t *page, int64_t x, int64_t y, int64_t w, int64_t h, int64_t t,
                uint32_t colour)
{
    fill_rect(page, x, y, w, t, colour);
    fill_rect(page, x, y + h - t, w, t, colour);
    // The side bands run between the top and bottom ones, so no corner is painted twice.
    fill_rect(page, x, y + t, t, h - 2 * t, colour);
    fill_rect(page, x + w - t, y + t, t, h - 2 * t, colour);
}

void fill_image_rect(nav_overlay_image *image, int64_t x, int64_t y, int64_t w, int64_t h,
                     uint32_t colour)
{
    // Lets new_framed_box pass on a failed image without a check of its own.
    if (!image)
        return;
    int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, image->width);
    int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, image->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int64_t row = y0; row < y1; row++)
        std::fill(image->pixels + row * image->width + x0, image->pixels + row * image->width + x1,
                  colour);
}

nav_overlay_image *new_framed_box(int64_t width, int64_t height, int64_t frame)
{
    constexpr uint32_t frame_colour = 0xfff5b83d, inside_colour = 0xff1c2638;
    nav_overlay_image *image = new_overlay_image(width, height);
    fill_image_rect(image, 0, 0, width, height, frame_colour);
    fill_image_rect(image, frame, frame, width - 2 * frame, height - 2 * frame, inside_colour);
    return image;
}

int device_px(double length)
{
    int pixels = static_cast<int>(length * options.scara + 0.5);
    return pixels > 0 ? pixels : 1;
}

void add_damage(int x, int y, int width, int height)
{
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t{ x } + width, screen.width);
    int64_t y1 = std::min<int64_t>(int64_t{ y } + height, screen.height);
    // A rectangle wholly off the screen is dropped here too, which keeps empty ones out of the
    // list.
    if (x0 >= x1 || y0 >= y1 || damage.count >= NAV_MAX_DAMAGE)
        return;
    damage.rects[damage.count++] = { static_cast<int>(x0), static_cast<int>(y0),
                                     static_cast<int>(x1 - x0), static_cast<int>(y1 - y0) };
}

const nav_damage_list &damage_list()
{
    return damage;
}

void empty_damage_list()
{
    // The old rectangles stay in the array, but readers go only up to the count.
    damage.count = 0;
}

void damage_reset()
{
    damage = {};
}
