// The screen's pixel operations on memory of our own: copies, clipping,
// enlargement, un-premultiplying, pan offsets and framebuffer geometry.
#include "run-state.h"
#include "screen/screen-copy-rows.h"
#include "screen/screen.h"
#include "screen/test-page-buffer.h"

#include <algorithm>
#include <cstring>
#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

uint32_t page_at(int x, int y)
{
    uint32_t v;
    memcpy(&v, page_buffer.pixels + (static_cast<size_t>(y) * page_buffer.width + x) * 4, 4);
    return v;
}

// Opaque and distinct for every position.
uint32_t position_pixel(int x, int y)
{
    return argb(0xff, x & 0xff, y & 0xff, (x >> 8) ^ (y >> 4));
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options = nav_options{};
        run = nav_run_state{};
        screen = nav_screen{};
        build_unpremultiply_table();
    }
    void TearDown() override
    {
        g_clear_pointer(&page_buffer.pixels, g_free);
        page_buffer = nav_page_buffer{};
        if (!screen.fb_in_use)
            g_free(screen.pixels);
        screen = nav_screen{};
    }
};

TEST_F(ScreenTest, PlainCopyClipsDamageToPageAndScreen)
{
    struct {
        nav_rect rect;
        int x0, x1, y0, y1; // expected copied area, end exclusive
    } cases[] = {
        { { -10, 0, 30, 1 }, 0, 20, 0, 1 },
        { { 5, 5, 10, 10 }, 5, 15, 5, 15 },
        { { 90, 50, 40, 40 }, 90, 96, 50, 60 }, // page is 100 wide, screen 96 x 60
        { { 200, 0, 10, 10 }, 0, 0, 0, 0 },
        { { 0, -5, 10, 5 }, 0, 0, 0, 0 },
        { { 10, 10, -3, 4 }, 0, 0, 0, 0 },
        { { 0x7ffffff0, 0, 0x7fffffff, 1 }, 0, 0, 0, 0 },
        { { -0x7fffffff, 0, 0x7fffffff, 1 }, 0, 0, 0, 1 }, // ends at column 0: nothing
    };
    for (const auto &c : cases) {
        fake_framebuffer fb(96, 60, 96 * 4 + 32, (96 * 4 + 32) * 60);
        set_page(100, 80, position_pixel);
        copy_page_to_screen(&c.rect, 1);
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 96; x++) {
                bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(fb.at(x, y), inside ? position_pixel(x, y) : 0x11223344u)
                    << "rect " << c.rect.x << "," << c.rect.y << " at " << x << "," << y;
            }
        // The bytes between a row's end and the next row's start stay too.
        for (int y = 0; y < 60; y++)
            ASSERT_EQ(fb.at(96 + 3, y), 0x11223344u);
        EXPECT_TRUE(fb.guard_intact());
    }
}

TEST_F(ScreenTest, WholePageWithoutRectanglesAndSizeWarningOnce)
{
    fake_framebuffer fb(64, 40, 64 * 4, 64 * 4 * 40);
    set_page(80, 30, position_pixel);
    testing::internal::CaptureStderr();
    copy_page_to_screen(nullptr, 0);
    copy_page_to_screen(nullptr, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ZYN-NAV AVERTISMENT marimi-diferite pagina 80x30 ecran 64x40\n");
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(fb.at(x, y), y < 30 ? position_pixel(x, y) : 0x11223344u);
    EXPECT_TRUE(fb.guard_intact());
}

TEST_F(ScreenTest, UnpremultiplyTable)
{
    // clang-format off: the note belongs to one case
    struct {
        unsigned alpha, value, expected;
    } cases[] = {
        { 0, 77, 77 },     { 255, 77, 77 },   { 128, 64, 128 }, { 128, 128, 255 },
        { 128, 200, 255 }, // colour above alpha: capped, not wrapped
        { 1, 1, 255 },     { 3, 1, 85 },      { 254, 254, 255 }, { 254, 127, 128 },
        { 200, 0, 0 },
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(unpremultiply_table[c.alpha][c.value], c.expected)
            << "alpha " << c.alpha << " value " << c.value;
    for (unsigned a = 1; a < 255; a++)
        for (unsigned v = 0; v < 256; v++)
            ASSERT_EQ(unpremultiply_table[a][v], std::min((a / 2 + v * 255) / a, 255u));
}

TEST_F(ScreenTest, HbbtvCopyUnpremultipliesOnlyPartlyTransparentPixels)
{
    options.hbbtv = true;
    fake_framebuffer fb(3, 1, 12, 12);
    set_page(3, 1, [](int x, int) {
        uint32_t pixels[] = { argb(128, 64, 64, 64), argb(0, 10, 20, 30), argb(255, 1, 2, 3) };
        return pixels[x];
    });
    copy_page_to_screen(nullptr, 0);
    EXPECT_EQ(fb.at(0, 0), argb(128, 128, 128, 128));
    EXPECT_EQ(fb.at(1, 0), argb(0, 10, 20, 30));
    EXPECT_EQ(fb.at(2, 0), argb(255, 1, 2, 3));
    EXPECT_TRUE(fb.guard_intact());
}

TEST_F(ScreenTest, EnlargementBlocks)
{
    run.copy_upscale = true;
    const uint32_t white = argb(255, 255, 255, 255), black = argb(255, 0, 0, 0);
    const uint32_t grey = argb(255, 128, 128, 128);
    fake_framebuffer fb(6, 3, 24, 72);
    set_page(4, 2, [](int x, int y) {
        if (x >= 2) // second block: all zero, over a screen that is not
            return 0u;
        return (x == y) ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0);
    });
    copy_page_to_screen(nullptr, 0);
    uint32_t expected[3][3] = { { white, grey, black },
                                { grey, grey, grey },
                                { black, grey, white } };
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(fb.at(x, y), expected[y][x]) << x << "," << y;
            EXPECT_EQ(fb.at(x + 3, y), 0u) << x + 3 << "," << y;
        }

    // A half-transparent block is un-premultiplied after averaging, in and
    // out of HbbTV mode alike.
    set_page(2, 2, [](int, int) { return argb(128, 64, 0, 32); });
    copy_page_to_screen(nullptr, 0);
    EXPECT_EQ(fb.at(1, 1), argb(128, 128, 0, 64));
    EXPECT_TRUE(fb.guard_intact());
}

TEST_F(ScreenTest, EnlargementMatchesChannelArithmetic)
{
    // Random blocks, opaque, transparent and in between, against the
    // per-channel means un-premultiplied through the table.
    run.copy_upscale = true;
    constexpr int blocks = 400;
    fake_framebuffer fb(3 * blocks, 3, 3 * blocks * 4, 3 * blocks * 4 * 3);
    static std::vector<uint32_t> source(2 * blocks * 2);
    uint32_t seed = 12345;
    for (uint32_t &p : source) {
        seed = seed * 1103515245 + 12345;
        uint32_t alpha_kind = (seed >> 28) % 4;
        uint32_t alpha = alpha_kind == 0 ? 0 : alpha_kind == 1 ? 255 : (seed >> 8) & 0xff;
        p = alpha << 24 | (seed & 0xffffff);
    }
    set_page(2 * blocks, 2, [](int x, int y) { return source[y * 2 * blocks + x]; });
    copy_page_to_screen(nullptr, 0);
    for (int b = 0; b < blocks; b++) {
        uint32_t p[2][2] = { { source[2 * b], source[2 * b + 1] },
                             { source[2 * blocks + 2 * b], source[2 * blocks + 2 * b + 1] } };
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++) {
                unsigned ch[4];
                for (int c = 0; c < 4; c++) {
                    auto v = [&](int y, int x) { return (p[y][x] >> (8 * c)) & 0xff; };
                    unsigned top = col == 1 ? (v(0, 0) + v(0, 1) + 1) >> 1 : v(0, col / 2);
                    unsigned bottom = col == 1 ? (v(1, 0) + v(1, 1) + 1) >> 1 : v(1, col / 2);
                    if (row == 0)
                        ch[c] = top;
                    else if (row == 2)
                        ch[c] = bottom;
                    else if (col == 1)
                        ch[c] = (v(0, 0) + v(0, 1) + v(1, 0) + v(1, 1) + 2) >> 2;
                    else
                        ch[c] = (v(0, col / 2) + v(1, col / 2) + 1) >> 1;
                }
                bool zero = (p[0][0] | p[0][1] | p[1][0] | p[1][1]) == 0;
                const uint8_t *t = unpremultiply_table[ch[3]];
                uint32_t expected = zero ? 0 : argb(ch[3], t[ch[2]], t[ch[1]], t[ch[0]]);
                ASSERT_EQ(fb.at(3 * b + col, row), expected)
                    << "block " << b << " " << col << "," << row;
            }
    }
}

// The copies as the plain per-pixel arithmetic, pixel by pixel, without
// any of the shortcuts: what every fast path must give bit for bit.
void reference_copy(uint8_t *target, const nav_rect *rects, int count)
{
    const int64_t pw = page_buffer.width, ph = page_buffer.height;
    auto channel = [](uint32_t p, int c) { return (p >> (8 * c)) & 0xff; };
    auto put = [&](int64_t x, int64_t y, uint32_t v) {
        memcpy(target + y * screen.stride + x * 4, &v, 4);
    };
    auto unpremultiply = [](const unsigned ch[4]) {
        const uint8_t *t = unpremultiply_table[ch[3]];
        return argb(ch[3], t[ch[2]], t[ch[1]], t[ch[0]]);
    };
    nav_rect whole = { 0, 0, int(pw), int(ph) };
    if (count == 0) {
        if (run.copy_upscale)
            whole = { 0, 0, int(pw & ~1), int(ph & ~1) };
        rects = &whole;
        count = 1;
    }
    for (int i = 0; i < count; i++) {
        const int64_t x = rects[i].x, y = rects[i].y, w = rects[i].width, h = rects[i].height;
        if (!run.copy_upscale) {
            int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
            int64_t x1 = std::min<int64_t>({ x + w, pw, screen.width });
            int64_t y1 = std::min<int64_t>({ y + h, ph, screen.height });
            for (int64_t r = y0; r < y1; r++)
                for (int64_t c = x0; c < x1; c++) {
                    uint32_t p = page_at(int(c), int(r));
                    unsigned ch[4] = { channel(p, 0), channel(p, 1), channel(p, 2), channel(p, 3) };
                    bool partly = ch[3] >= 1 && ch[3] <= 254;
                    put(c, r, options.hbbtv && partly ? unpremultiply(ch) : p);
                }
            continue;
        }
        int64_t X0 = std::max<int64_t>(x, 0) & ~1, X1 = std::min((x + w + 1) & ~1, pw & ~1);
        int64_t Y0 = std::max<int64_t>(y, 0) & ~1, Y1 = std::min((y + h + 1) & ~1, ph & ~1);
        for (int64_t Y = Y0; Y < Y1; Y += 2) {
            int64_t r = 3 * (Y / 2);
            if (r + 2 >= screen.height)
                break;
            for (int64_t X = X0; X < X1; X += 2) {
                int64_t c = 3 * (X / 2);
                if (c + 2 >= screen.width)
                    break;
                uint32_t p[2][2] = { { page_at(int(X), int(Y)), page_at(int(X + 1), int(Y)) },
                                     { page_at(int(X), int(Y + 1)),
                                       page_at(int(X + 1), int(Y + 1)) } };
                bool zero = (p[0][0] | p[0][1] | p[1][0] | p[1][1]) == 0;
                for (int dy = 0; dy < 3; dy++)
                    for (int dx = 0; dx < 3; dx++) {
                        unsigned ch[4];
                        for (int k = 0; k < 4; k++) {
                            // Rows and columns 0 and 2 are the block's own
                            // pixels, 1 the mean of both.
                            unsigned sum = 0, n = 0;
                            for (int sy = 0; sy < 2; sy++)
                                for (int sx = 0; sx < 2; sx++)
                                    if ((dy == 1 || dy == 2 * sy) && (dx == 1 || dx == 2 * sx)) {
                                        sum += channel(p[sy][sx], k);
                                        n++;
                                    }
                            ch[k] = (sum + n / 2) / n;
                        }
                        put(c + dx, r + dy, zero ? 0 : unpremultiply(ch));
                    }
            }
        }
    }
}

// Random pages made of runs (transparent, transparent with colour left in,
// opaque, partly transparent), on odd sizes, screens smaller and larger
// than the page, padded rows, and damage at and across the edges: every
// copy variant against the plain arithmetic, the whole screen memory
// compared.
TEST_F(ScreenTest, CopiesMatchPlainArithmetic)
{
    uint32_t seed = 2024;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525 + 1013904223;
        return (seed >> 8) % n;
    };
    static std::vector<uint32_t> page;
    static int page_width;
    for (int round = 0; round < 600; round++) {
        options.hbbtv = round % 2;
        run.copy_upscale = round / 2 % 2;
        page_width = 1 + next(round % 8 == 0 ? 300 : 45);
        int page_height = 1 + next(30);
        page.assign(size_t(page_width) * page_height, 0);
        // Partly transparent alphas near both ends of their range as well.
        auto partly = [&] {
            uint32_t pick = next(4);
            return pick == 0 ? 1 : pick == 1 ? 254 : 1 + next(254);
        };
        for (size_t i = 0; i < page.size();) {
            uint32_t kind = next(4), length = 1 + next(round % 3 ? 40 : 6);
            uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 0 : kind == 2 ? 255 : partly();
            for (; length > 0 && i < page.size(); length--, i++) {
                uint32_t colour = next(1 << 24);
                page[i] = kind == 0 ? 0 : alpha << 24 | colour;
                if (kind == 3 && next(3) == 0)
                    page[i] = partly() << 24 | colour;
            }
            if (i < page.size() && next(3) == 0) // a lone edge pixel between runs
                page[i++] = partly() << 24 | next(1 << 24);
        }
        set_page(page_width, page_height, [](int x, int y) { return page[y * page_width + x]; });

        int shown_width = run.copy_upscale ? 3 * page_width / 2 : page_width;
        int shown_height = run.copy_upscale ? 3 * page_height / 2 : page_height;
        int width = std::max(1, shown_width - 4 + int(next(9)));
        int height = std::max(1, shown_height - 4 + int(next(9)));
        int stride = (width + int(next(3))) * 4;
        fake_framebuffer fb(width, height, stride, size_t(stride) * height);
        std::vector<uint8_t> expected = fb.memory;
        screen.size_warned = true;

        std::vector<nav_rect> rects;
        int count = next(4) == 0 ? 0 : 1 + next(4);
        for (int i = 0; i < count; i++) {
            int x = int(next(page_width + 12)) - 6, y = int(next(page_height + 12)) - 6;
            int w = int(next(page_width + 8)) - 2, h = int(next(page_height + 8)) - 2;
            if (next(4) == 0) // reaching past the right or bottom edge
                (next(2) ? w : h) = 1000;
            rects.push_back({ x, y, w, h });
        }
        copy_page_to_screen(rects.data(), count);
        reference_copy(expected.data(), rects.data(), count);
        ASSERT_EQ(fb.memory, expected)
            << "round " << round << " page " << page_width << "x" << page_height << " screen "
            << width << "x" << height << " hbbtv " << options.hbbtv << " enlarged "
            << run.copy_upscale << " rectangles " << count;
    }
}

// Both forms of the enlargement's arithmetic, whichever this build uses,
// on rows of every length up to a few chunks.
TEST_F(ScreenTest, EnlargementFormsMatchPlainArithmetic)
{
    run.copy_upscale = true;
    uint32_t seed = 77;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525 + 1013904223;
        return (seed >> 8) % n;
    };
    static std::vector<uint32_t> page;
    static int page_width;
    for (int blocks = 0; blocks < 40; blocks++) {
        for (int round = 0; round < 20; round++) {
            page_width = 2 * blocks + 1;
            page.assign(size_t(page_width) * 2, 0);
            for (uint32_t &p : page) {
                uint32_t kind = next(round % 4 + 1); // some rows all zero, some opaque
                p = kind == 0   ? 0
                    : kind == 1 ? 0xff000000 | next(1 << 24)
                                : next(1 << 16) << 16 | next(1 << 16);
            }
            set_page(page_width, 2, [](int x, int y) { return page[y * page_width + x]; });
            fake_framebuffer reference(3 * blocks + 1, 3, (3 * blocks + 2) * 4,
                                       size_t(3 * blocks + 2) * 4 * 3);
            reference_copy(reference.memory.data(), nullptr, 0);
            for (enlarge_form form : { enlarge_form::words, enlarge_form::byte_lanes })
                for (chunk_kind guess :
                     { chunk_kind::mixed, chunk_kind::opaque, chunk_kind::zero }) {
                    // Every guess, right or wrong, and what is found written back.
                    std::vector<chunk_kind> kinds(blocks / blocks_per_kind, guess);
                    fake_framebuffer fb(3 * blocks + 1, 3, (3 * blocks + 2) * 4,
                                        size_t(3 * blocks + 2) * 4 * 3);
                    enlarge_row_pair(fb.memory.data(), screen.stride, page_buffer.pixels,
                                     page_buffer.pixels + page_width * 4, blocks, kinds.data(),
                                     form);
                    ASSERT_EQ(fb.memory, reference.memory)
                        << blocks << " blocks, round " << round << ", form " << int(form)
                        << ", guess " << int(guess);
                    for (size_t i = 0; i < kinds.size(); i++) {
                        uint32_t all = ~0u, any = 0;
                        for (int r = 0; r < 2; r++)
                            for (int x = 16 * int(i); x < 16 * int(i) + 16; x++) {
                                all &= page[r * page_width + x];
                                any |= page[r * page_width + x];
                            }
                        chunk_kind found = all >> 24 == 0xff ? chunk_kind::opaque
                                           : any == 0        ? chunk_kind::zero
                                                             : chunk_kind::mixed;
                        ASSERT_EQ(int(kinds[i]), int(found)) << blocks << " blocks, part " << i;
                    }
                }
        }
    }
}

TEST_F(ScreenTest, EnlargementStopsAtTheScreenEdge)
{
    run.copy_upscale = true;
    // 1280 x 720 enlarged is 1920 x 1080; a screen 1910 wide ends inside the
    // block of page columns 1272 and 1273.
    fake_framebuffer fb(1910, 1080, 1910 * 4, 1910 * 4 * 1080);
    set_page(1280, 720, [](int, int) { return argb(255, 9, 9, 9); });
    testing::internal::CaptureStderr();
    copy_page_to_screen(nullptr, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ZYN-NAV AVERTISMENT marimi-diferite pagina 1280x720 ecran 1910x1080\n");
    for (int y : { 0, 500, 1079 }) {
        EXPECT_EQ(fb.at(1907, y), argb(255, 9, 9, 9));
        EXPECT_EQ(fb.at(1908, y), 0x11223344u);
        EXPECT_EQ(fb.at(1909, y), 0x11223344u);
    }
    EXPECT_TRUE(fb.guard_intact());
}

TEST_F(ScreenTest, EnlargedDamageCoversWholeBlocks)
{
    run.copy_upscale = true;
    fake_framebuffer fb(30, 30, 120, 3600);
    set_page(20, 20, [](int, int) { return argb(255, 1, 1, 1); });
    nav_rect odd = { 3, 3, 2, 1 }; // page columns 2..5, rows 2..3 after widening
    copy_page_to_screen(&odd, 1);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++) {
            bool inside = x >= 3 && x < 9 && y >= 3 && y < 6;
            ASSERT_EQ(fb.at(x, y), inside ? argb(255, 1, 1, 1) : 0x11223344u) << x << "," << y;
        }
}

TEST_F(ScreenTest, RestoreMapsScreenRectangleToPage)
{
    run.copy_upscale = true;
    fake_framebuffer fb(1920, 1080, 1920 * 4, 1920 * 4 * 1080);
    set_page(1280, 720, [](int, int) { return argb(255, 7, 7, 7); });
    restore_screen_rect({ 100, 50, 30, 20 });
    // Page rectangle (66, 33, 22, 15), widened to whole blocks: page columns
    // 66..87 and rows 32..47, screen columns 99..131 and rows 48..71.
    for (int y = 40; y < 80; y++)
        for (int x = 90; x < 140; x++) {
            bool inside = x >= 99 && x <= 131 && y >= 48 && y <= 71;
            ASSERT_EQ(fb.at(x, y), inside ? argb(255, 7, 7, 7) : 0x11223344u) << x << "," << y;
        }

    run.copy_upscale = false;
    set_page(1280, 720, [](int, int) { return argb(255, 8, 8, 8); });
    restore_screen_rect({ 10, 10, 2, 2 });
    EXPECT_EQ(fb.at(11, 11), argb(255, 8, 8, 8));
    EXPECT_EQ(fb.at(12, 11), 0x11223344u);
}

TEST_F(ScreenTest, HiddenGatesScreenButCanvasStaysCurrent)
{
    run.hidden = true;
    {
        fake_framebuffer fb(4, 4, 16, 64);
        set_page(4, 4, position_pixel);
        copy_page_to_screen(nullptr, 0);
        EXPECT_EQ(fb.at(1, 1), 0x11223344u);
        clear_screen();
        EXPECT_EQ(fb.at(1, 1), 0x11223344u);
    }

    // Canvas mode outside HbbTV: still copied while hidden.
    copy_page_to_screen(nullptr, 0);
    ASSERT_NE(screen.pixels, nullptr);
    EXPECT_EQ(screen.width, 4);
    EXPECT_EQ(screen.stride, 16);
    uint32_t v;
    memcpy(&v, screen.pixels + 2 * 16 + 3 * 4, 4);
    EXPECT_EQ(v, position_pixel(3, 2));

    // A new page size gives a new, zeroed canvas; in HbbTV mode nothing is
    // copied into it while hidden.
    options.hbbtv = true;
    set_page(6, 5, position_pixel);
    copy_page_to_screen(nullptr, 0);
    EXPECT_EQ(screen.width, 6);
    EXPECT_EQ(screen.height, 5);
    EXPECT_EQ(screen.size, 6u * 5 * 4);
    for (size_t i = 0; i < screen.size; i++)
        ASSERT_EQ(screen.pixels[i], 0);
}

TEST_F(ScreenTest, ClearTouchesOnlyTheDrawableArea)
{
    // Margins: the drawable area starts inside the mapping's rows.
    fake_framebuffer fb(4, 3, 32, 32 * 4);
    screen.pixels += 32 + 8;
    screen.size -= 32 + 8;
    clear_screen();
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            bool inside = y >= 1 && x >= 2 && x < 6;
            ASSERT_EQ(fb.at(x, y), inside ? 0u : 0x11223344u) << x << "," << y;
        }
    EXPECT_TRUE(fb.guard_intact());
}

TEST_F(ScreenTest, ClearLeavesCanvasOutsideHbbtv)
{
    set_page(2, 2, position_pixel);
    copy_page_to_screen(nullptr, 0);
    clear_screen();
    uint32_t v;
    memcpy(&v, screen.pixels, 4);
    EXPECT_EQ(v, position_pixel(0, 0));
    options.hbbtv = true;
    clear_screen();
    memcpy(&v, screen.pixels, 4);
    EXPECT_EQ(v, 0u);
}

TEST_F(ScreenTest, BlitCutsAtRightAndBottomEdges)
{
    fake_framebuffer fb(10, 6, 48, 48 * 6);
    g_autoptr(nav_overlay_image) image = new_overlay_image(4, 3);
    ASSERT_TRUE(image);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            image->pixels[y * 4 + x] = argb(255, 5, x, y);
    blit_to_screen(visible_page(), *image, 8, 4);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++) {
            bool inside = x >= 8 && x < 10 && y >= 4;
            ASSERT_EQ(fb.at(x, y), inside ? argb(255, 5, x - 8, y - 4) : 0x11223344u)
                << x << "," << y;
        }
    EXPECT_TRUE(fb.guard_intact());
}

TEST_F(ScreenTest, PanOffsetFallsBackToFirstPage)
{
    struct {
        int stride, height;
        size_t size;
        uint32_t xoffset, yoffset;
        uint64_t expected;
    } cases[] = {
        { 7680, 1080, 7680u * 2160, 0, 1080, 7680u * 1080 }, // second page of two
        { 7680, 1080, 7680u * 1080, 0, 1080, 0 }, // only one page mapped
        { 7680, 1080, 7680u * 2160 - 1, 0, 1080, 0 }, // one byte short
        { 7680, 1080, 7680u * 2160, 8, 1079, 7680u * 1079 + 32 },
        { 7680, 1080, 7680u * 2160, 0xffffffff, 0xffffffff, 0 },
        { 0x7fffffff, 1, 0xffffffff, 0, 0xffffffff, 0 },
        // With margins: size counts from the drawable start.
        { 7680, 1000, 7680u * 2160 - (40 * 7680 + 160), 0, 1080, 7680u * 1080 },
    };
    for (const auto &c : cases) {
        screen = nav_screen{};
        screen.stride = c.stride;
        screen.height = c.height;
        screen.width = c.stride / 4;
        screen.size = c.size;
        EXPECT_EQ(pan_offset(c.xoffset, c.yoffset), c.expected)
            << c.stride << " " << c.height << " " << c.size << " " << c.yoffset;
    }
}

TEST_F(ScreenTest, FramebufferGeometryFitsTheMapping)
{
    struct {
        uint32_t xres, yres, line_length;
        uint64_t memory;
        nav_fb_geometry expected;
    } cases[] = {
        { 1920, 1080, 7680, 7680u * 2160, { 1920, 1080, 7680 } },
        { 1920, 1080, 8192, 8192u * 1080, { 1920, 1080, 8192 } },
        { 1920, 1080, 4000, 4000u * 2160, { 1000, 1080, 4000 } }, // line shorter than the width
        { 1920, 1080, 7680, 7680u * 500, { 1920, 500, 7680 } }, // memory for 500 rows
        { 1920, 1080, 8192, 8192u * 499 + 7680, { 1920, 500, 8192 } }, // last row without padding
        { 1920, 1080, 7680, 7679, { 0, 0, 7680 } },
        { 1920, 1080, 0, 1u << 24, { 0, 0, 0 } },
        { 1920, 1080, 7680, 0, { 0, 0, 7680 } },
        { 0xffffffff, 0xffffffff, 0x7ffffffc, 0xffffffff, { 0x1fffffff, 2, 0x7ffffffc } },
        { 1920, 1080, 0x80000000, 0xffffffff, { 0, 0, 0 } },
    };
    for (const auto &c : cases) {
        nav_fb_geometry g = clip_framebuffer_geometry(c.xres, c.yres, c.line_length, c.memory);
        EXPECT_EQ(g.width, c.expected.width) << c.xres << " " << c.line_length << " " << c.memory;
        EXPECT_EQ(g.height, c.expected.height) << c.xres << " " << c.line_length << " " << c.memory;
        EXPECT_EQ(g.stride, c.expected.stride);
        // Whatever the driver said, the last drawable byte is in the memory.
        if (g.height > 0) {
            EXPECT_LE(uint64_t(g.height - 1) * g.stride + uint64_t(g.width) * 4, c.memory);
        }
    }
}

struct frame_case {
    std::vector<uint8_t> bytes;
    nav_frame frame;

    frame_case(int width, int height, uint64_t stride, uint8_t seed) : bytes(stride * height)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<uint8_t>(i * 7 + seed);
        frame = { bytes.data(), bytes.size(), width, height, stride };
    }
    uint32_t at(int x, int y) const
    {
        uint32_t v;
        memcpy(&v, &bytes[y * frame.stride + x * 4], 4);
        return v;
    }
};

TEST_F(ScreenTest, FrameUsability)
{
    frame_case ok(8, 4, 40, 0);
    EXPECT_TRUE(frame_is_usable(ok.frame));
    nav_frame f = ok.frame;
    f.stride = 28; // below width x 4, although the bytes would suffice
    EXPECT_FALSE(frame_is_usable(f));
    f = ok.frame;
    f.size = 159;
    EXPECT_FALSE(frame_is_usable(f));
    f = ok.frame;
    f.data = nullptr;
    EXPECT_FALSE(frame_is_usable(f));
    f = ok.frame;
    f.width = 0;
    EXPECT_FALSE(frame_is_usable(f));
    f = ok.frame;
    f.height = -1;
    EXPECT_FALSE(frame_is_usable(f));
    f = ok.frame;
    f.height = 0x40000000;
    f.stride = 0x400000000; // height x stride beyond 32 bits
    EXPECT_FALSE(frame_is_usable(f));
}

TEST_F(ScreenTest, PageBufferFollowsFrames)
{
    bool full = false;
    frame_case first(8, 4, 40, 0);
    nav_rect small = { 1, 1, 1, 1 };
    ASSERT_TRUE(update_page_buffer(first.frame, &small, 1, &full));
    EXPECT_TRUE(full); // first frame: whole, whatever the damage says
    EXPECT_EQ(page_buffer.width, 8);
    EXPECT_EQ(page_buffer.height, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(page_at(x, y), first.at(x, y));

    frame_case second(8, 4, 40, 100);
    nav_rect damage[] = { { -10, 0, 12, 1 }, { 6, 3, 10, 10 }, { 20, 0, 5, 5 } };
    ASSERT_TRUE(update_page_buffer(second.frame, damage, 3, &full));
    EXPECT_FALSE(full);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            bool damaged = (y == 0 && x < 2) || (y == 3 && x >= 6);
            ASSERT_EQ(page_at(x, y), damaged ? second.at(x, y) : first.at(x, y)) << x << "," << y;
        }

    // No damage rectangles: the engine does not say what changed.
    ASSERT_TRUE(update_page_buffer(second.frame, nullptr, 0, &full));
    EXPECT_TRUE(full);
    EXPECT_EQ(page_at(4, 2), second.at(4, 2));

    frame_case bigger(10, 5, 40, 50);
    ASSERT_TRUE(update_page_buffer(bigger.frame, &small, 1, &full));
    EXPECT_TRUE(full);
    EXPECT_EQ(page_buffer.width, 10);
    EXPECT_EQ(page_at(9, 4), bigger.at(9, 4));
}

} // namespace
