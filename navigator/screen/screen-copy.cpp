// Copying the page buffer onto the screen: plain, un-premultiplied for
// HbbTV, or enlarged 2 x 2 to 3 x 3; repainting, clearing and placing images.
#include "host/host-messages.h"
#include "run-state.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstring>
#include <glib.h>

namespace {

// Rectangles in 64 bits: a damage rectangle near INT_MAX must clip, not wrap.
struct span_rect {
    int64_t x, y, width, height;
};

uint32_t load_pixel(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

int64_t even_floor(int64_t v)
{
    return v & ~int64_t{ 1 };
}

void store_unpremultiplied(uint8_t *dst, uint32_t pixel)
{
    unsigned alpha = pixel >> 24;
    // The table leaves transparent and opaque pixels as they are.
    if (alpha == 0 || alpha == 255)
        memcpy(dst, &pixel, 4);
    else
        write_unpremultiplied_pixel(dst, pixel & 0xff, (pixel >> 8) & 0xff, (pixel >> 16) & 0xff,
                                    alpha);
}

// Clips a page rectangle to the page and the screen; false when empty.
bool clip_to_page_and_screen(const span_rect &r, int64_t &x0, int64_t &x1, int64_t &y0,
                             int64_t &y1)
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
    for (int64_t row = y0; row < y1; row++) {
        const uint8_t *src = page_buffer.pixels + (row * page_buffer.width + x0) * 4;
        uint8_t *dst = target + row * screen.stride + x0 * 4;
        for (int64_t n = x1 - x0; n > 0; n--, src += 4, dst += 4)
            store_unpremultiplied(dst, load_pixel(src));
    }
}

// Rounded means of two and of four pixels, each channel on its own: the
// channels are spread into 16-bit lanes so that no sum spills over.
uint32_t mean2(uint32_t a, uint32_t b)
{
    constexpr uint32_t lanes = 0x00ff00ff;
    uint32_t even = (((a & lanes) + (b & lanes) + 0x00010001) >> 1) & lanes;
    uint32_t odd = ((((a >> 8) & lanes) + ((b >> 8) & lanes) + 0x00010001) >> 1) & lanes;
    return even | odd << 8;
}

uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    constexpr uint32_t lanes = 0x00ff00ff;
    uint32_t even = (((a & lanes) + (b & lanes) + (c & lanes) + (d & lanes) + 0x00020002) >> 2)
        & lanes;
    uint32_t odd = ((((a >> 8) & lanes) + ((b >> 8) & lanes) + ((c >> 8) & lanes)
                     + ((d >> 8) & lanes) + 0x00020002) >> 2)
        & lanes;
    return even | odd << 8;
}

// One 2 x 2 page block as a 3 x 3 screen block: corners kept, edges the
// rounded mean of their two neighbours, the centre the mean of all four;
// then un-premultiplied.
void enlarge_block(uint8_t *dst, int64_t stride, uint32_t p00, uint32_t p01, uint32_t p10,
                   uint32_t p11)
{
    if ((p00 | p01 | p10 | p11) == 0) {
        for (int row = 0; row < 3; row++)
            memset(dst + row * stride, 0, 12);
        return;
    }
    const uint32_t block[3][3] = {
        { p00, mean2(p00, p01), p01 },
        { mean2(p00, p10), mean4(p00, p01, p10, p11), mean2(p01, p11) },
        { p10, mean2(p10, p11), p11 },
    };
    if ((p00 & p01 & p10 & p11) >> 24 == 0xff) {
        for (int row = 0; row < 3; row++)
            memcpy(dst + row * stride, block[row], 12);
        return;
    }
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            store_unpremultiplied(dst + row * stride + col * 4, block[row][col]);
}

void copy_rect_enlarged(uint8_t *target, const span_rect &r)
{
    const int64_t pw = page_buffer.width, stride = screen.stride;
    int64_t x0 = even_floor(std::max<int64_t>(r.x, 0));
    int64_t x1 = std::min(even_floor(r.x + r.width + 1), even_floor(pw));
    int64_t y0 = even_floor(std::max<int64_t>(r.y, 0));
    int64_t y1 = std::min(even_floor(r.y + r.height + 1), even_floor(page_buffer.height));
    for (int64_t y = y0; y < y1; y += 2) {
        int64_t screen_row = 3 * (y / 2);
        if (screen_row + 2 >= screen.height)
            break;
        const uint8_t *top = page_buffer.pixels + y * pw * 4;
        const uint8_t *bottom = top + pw * 4;
        for (int64_t x = x0; x < x1; x += 2) {
            int64_t screen_col = 3 * (x / 2);
            if (screen_col + 2 >= screen.width)
                break;
            enlarge_block(target + screen_row * stride + screen_col * 4, stride,
                          load_pixel(top + x * 4), load_pixel(top + x * 4 + 4),
                          load_pixel(bottom + x * 4), load_pixel(bottom + x * 4 + 4));
        }
    }
}

// The in-memory canvas follows the size the page is shown at.
void fit_canvas(int64_t width, int64_t height)
{
    if (screen.fb_in_use)
        return;
    if (screen.pixels && screen.width == width && screen.height == height)
        return;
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

void show_rects(const span_rect *rects, int count)
{
    if (!page_buffer.pixels)
        return;
    const int64_t pw = page_buffer.width, ph = page_buffer.height;
    const bool enlarge = run.copy_upscale;
    int64_t target_width = enlarge ? 3 * pw / 2 : pw;
    int64_t target_height = enlarge ? 3 * ph / 2 : ph;
    fit_canvas(target_width, target_height);
    if (run.hidden && (screen.fb_in_use || options.hbbtv))
        return;
    if (!screen.pixels)
        return;
    if (!screen.size_warned && (screen.width != target_width || screen.height != target_height)) {
        write_stderr_line("ZYN-NAV AVERTISMENT marimi-diferite pagina %dx%d ecran %dx%d\n",
                          page_buffer.width, page_buffer.height, screen.width, screen.height);
        screen.size_warned = true;
    }
    if ((enlarge || options.hbbtv) && !unpremultiply_table)
        build_unpremultiply_table();
    uint8_t *target = visible_page();
    span_rect whole;
    if (count == 0) {
        whole = enlarge ? span_rect{ 0, 0, even_floor(pw), even_floor(ph) }
                        : span_rect{ 0, 0, pw, ph };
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
    if (!target || x < 0 || y < 0)
        return;
    int64_t rows = std::min<int64_t>(image.height, int64_t{ screen.height } - y);
    int64_t columns = std::min<int64_t>(image.width, int64_t{ screen.width } - x);
    if (rows <= 0 || columns <= 0)
        return;
    for (int64_t i = 0; i < rows; i++)
        memcpy(target + (y + i) * screen.stride + int64_t{ x } * 4,
               image.pixels + i * image.width, static_cast<size_t>(columns) * 4);
}
