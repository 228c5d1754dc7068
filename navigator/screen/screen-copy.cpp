// Copying the page buffer onto the screen: plain, un-premultiplied for
// HbbTV, or enlarged 2 x 2 to 3 x 3; repainting, clearing and placing images.
#include "host/host-messages.h"
#include "run-state.h"
#include "screen/screen-copy-rows.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstring>
#include <glib.h>
#include <vector>

namespace {

// Rectangles in 64 bits: a damage rectangle near INT_MAX must clip, not wrap.
struct span_rect {
    int64_t x, y, width, height;
};

int64_t even_floor(int64_t v)
{
    // Clears the lowest bit, so it rounds down even below zero: 7 gives 6, -1 gives -2.
    return v & ~int64_t{ 1 };
}

// Clips a page rectangle to the page and the screen; false when empty.
bool clip_to_page_and_screen(const span_rect &r, int64_t &x0, int64_t &x1, int64_t &y0, int64_t &y1)
{
    x0 = std::max<int64_t>(r.x, 0);
    x1 = std::min<int64_t>({ r.x + r.width, page_buffer.width, screen.width });
    y0 = std::max<int64_t>(r.y, 0);
    y1 = std::min<int64_t>({ r.y + r.height, page_buffer.height, screen.height });
    return x0 < x1 && y0 < y1;
}

void copy_rect_plain(uint8_t *target, const span_rect &r)
{
    int64_t x0, x1, y0, y1;
    if (!clip_to_page_and_screen(r, x0, x1, y0, y1))
        return;
    size_t bytes = static_cast<size_t>(x1 - x0) * 4;
    for (int64_t row = y0; row < y1; row++) {
        const uint8_t *src = page_buffer.pixels + (row * page_buffer.width + x0) * 4;
        uint8_t *dst = target + row * screen.stride + x0 * 4;
        memcpy(dst, src, bytes);
    }
}

void copy_rect_unpremultiplied(uint8_t *target, const span_rect &r)
{
    int64_t x0, x1, y0, y1;
    if (!clip_to_page_and_screen(r, x0, x1, y0, y1))
        return;
    for (int64_t row = y0; row < y1; row++)
        unpremultiply_row(target + row * screen.stride + x0 * 4,
                          page_buffer.pixels + (row * page_buffer.width + x0) * 4, x1 - x0);
}

void copy_rect_enlarged(uint8_t *target, const span_rect &r)
{
    const int64_t pw = page_buffer.width, stride = screen.stride;
    int64_t x0 = even_floor(std::max<int64_t>(r.x, 0));
    // The + 1 takes in the whole block under an odd right edge: x 3 and width 2 end at 5, which
    // becomes 6, so page columns 2 to 5 are redrawn. An odd last page column is left out.
    int64_t x1 = std::min(even_floor(r.x + r.width + 1), even_floor(pw));
    int64_t y0 = even_floor(std::max<int64_t>(r.y, 0));
    int64_t y1 = std::min(even_floor(r.y + r.height + 1), even_floor(page_buffer.height));
    // Blocks whose 3 x 3 square would reach past the screen are not drawn:
    // block k ends at screen pixel 3k + 2.
    x1 = std::min(x1, 2 * (int64_t{ std::max(screen.width, 0) } / 3));
    y1 = std::min(y1, 2 * (int64_t{ std::max(screen.height, 0) } / 3));
    // Only the columns need this test: a negative count could become a huge vector size below,
    // while an empty row range just skips the loop.
    if (x0 >= x1)
        return;
    // Each row pair is guessed, in parts, to be what the one above it was.
    std::vector<chunk_kind> kinds((x1 - x0) / 2 / blocks_per_kind, chunk_kind::mixed);
    for (int64_t y = y0; y < y1; y += 2) {
        // y is even and y1 is at most the even part of the page height, so the row after it
        // exists. Page row 4 lands on screen row 6.
        const uint8_t *top = page_buffer.pixels + (y * pw + x0) * 4;
        enlarge_row_pair(target + 3 * (y / 2) * stride + 3 * (x0 / 2) * 4, stride, top,
                         top + pw * 4, (x1 - x0) / 2, kinds.data());
    }
}

// The in-memory canvas follows the size the page is shown at.
void fit_canvas(int64_t width, int64_t height)
{
    if (screen.fb_in_use)
        return;
    if (screen.pixels && screen.width == width && screen.height == height)
        return;
    // Dropped and the sizes zeroed before the new request, so a failed allocation leaves an empty
    // screen that show_rects recognises by its null pixels.
    g_clear_pointer(&screen.pixels, g_free);
    screen.width = screen.height = screen.stride = 0;
    screen.size = 0;
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    auto canvas = static_cast<uint8_t *>(g_try_malloc0(bytes));
    if (!canvas)
        return;
    screen.pixels = canvas;
    screen.width = static_cast<int>(width);
    screen.height = static_cast<int>(height);
    screen.stride = static_cast<int>(width * 4);
    screen.size = bytes;
}

// Common path of full copies, damage copies and restores: fits the canvas, decides whether to
// draw, then sends each rectangle to the copy routine of the current mode. Enlarging is tested
// before options.hbbtv because its kernels already un-premultiply.
void show_rects(const span_rect *rects, int count)
{
    if (!page_buffer.pixels)
        return;
    const int64_t pw = page_buffer.width, ph = page_buffer.height;
    const bool enlarge = run.copy_upscale;
    // 1280 page pixels become 1920; an odd 721 gives 1081, one more than its 360 whole blocks
    // fill.
    int64_t target_width = enlarge ? 3 * pw / 2 : pw;
    int64_t target_height = enlarge ? 3 * ph / 2 : ph;
    fit_canvas(target_width, target_height);
    // Comes after fit_canvas, so a canvas follows the page size even while hidden; outside
    // options.hbbtv a hidden canvas is still painted too.
    if (run.hidden && (screen.fb_in_use || options.hbbtv))
        return;
    if (!screen.pixels)
        return;
    // A canvas that exists matches by now, so only a framebuffer can differ; the flag keeps the
    // warning from repeating with each frame.
    if (!screen.size_warned && (screen.width != target_width || screen.height != target_height)) {
        write_stderr_line("ZYN-NAV AVERTISMENT marimi-diferite pagina %dx%d ecran %dx%d\n",
                          page_buffer.width, page_buffer.height, screen.width, screen.height);
        screen.size_warned = true;
    }
    // The row kernels index the table without testing it, so it has to be there before the first
    // rectangle.
    if ((enlarge || options.hbbtv) && !unpremultiply_table)
        build_unpremultiply_table();
    uint8_t *target = visible_page();
    span_rect whole;
    if (count == 0) {
        whole =
            enlarge ? span_rect{ 0, 0, even_floor(pw), even_floor(ph) } : span_rect{ 0, 0, pw, ph };
        rects = &whole;
        count = 1;
    }
    for (int i = 0; i < count; i++) {
        if (enlarge)
            copy_rect_enlarged(target, rects[i]);
        else if (options.hbbtv)
            copy_rect_unpremultiplied(target, rects[i]);
        else
            copy_rect_plain(target, rects[i]);
    }
}

} // namespace

void copy_page_to_screen(const nav_rect *rects, int count)
{
    if (count <= 0) {
        show_rects(nullptr, 0);
        return;
    }
    span_rect stack_rects[16];
    span_rect *spans = count <= 16 ? stack_rects : g_new(span_rect, count);
    for (int i = 0; i < count; i++)
        spans[i] = { rects[i].x, rects[i].y, rects[i].width, rects[i].height };
    show_rects(spans, count);
    if (spans != stack_rects)
        g_free(spans);
}

void restore_screen_rect(nav_rect rect)
{
    span_rect page = { rect.x, rect.y, rect.width, rect.height };
    if (run.copy_upscale) {
        // Screen to page coordinates, widened so that the enlargement's
        // blocks cover the whole screen rectangle again.
        int64_t x = rect.x, y = rect.y;
        page.x = 2 * x / 3;
        page.y = 2 * y / 3;
        // The + 2 makes up for what the division and the rounding to even drop: a right edge at
        // screen 151 gives page 100, whose blocks end at screen 150; with 102 they reach 153.
        page.width = 2 * (x + rect.width) / 3 + 2 - page.x;
        page.height = 2 * (y + rect.height) / 3 + 2 - page.y;
    }
    show_rects(&page, 1);
}

void clear_screen()
{
    if (run.hidden || !screen.pixels || !(screen.fb_in_use || options.hbbtv))
        return;
    uint8_t *target = visible_page();
    size_t bytes = static_cast<size_t>(std::max(screen.width, 0)) * 4;
    for (int64_t row = 0; row < screen.height; row++)
        memset(target + row * screen.stride, 0, bytes);
}

void blit_to_screen(uint8_t *target, const nav_overlay_image &image, int x, int y)
{
    // An image starting left of or above the screen is dropped whole, while one crossing the right
    // or bottom edge is cut: 200 columns at x 1800 on a 1920 screen leave 120.
    if (!target || x < 0 || y < 0)
        return;
    int64_t rows = std::min<int64_t>(image.height, int64_t{ screen.height } - y);
    int64_t columns = std::min<int64_t>(image.width, int64_t{ screen.width } - x);
    if (rows <= 0 || columns <= 0)
        return;
    // image.pixels counts in words, so its row step has no factor of 4, unlike the byte offsets
    // into target.
    for (int64_t i = 0; i < rows; i++)
        memcpy(target + (y + i) * screen.stride + int64_t{ x } * 4, image.pixels + i * image.width,
               static_cast<size_t>(columns) * 4);
}
