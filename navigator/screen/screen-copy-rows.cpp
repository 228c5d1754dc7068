// Row kernels of the screen copies. Pixels are examined a chunk at a time:
// a fixed count that the compiler unrolls or vectorises, decided by one
// test (copy as it is, or compute), so that the runs of fully transparent
// or fully opaque pixels that make up most frames take no per-pixel branch.
#include "screen/screen-copy-rows.h"

#include "screen/screen.h"

#include <cstring>

namespace {

// Un-premultiplying: chunks of 32 pixels.
constexpr int scan_pixels = 32;
// Enlarging: chunks of four 2 x 2 blocks, eight pixels of each page row.
constexpr int chunk_blocks = 4;
constexpr int chunk_pixels = 2 * chunk_blocks;

void store_pixel(uint8_t *dst, uint32_t pixel)
{
    memcpy(dst, &pixel, 4);
}

[[gnu::always_inline]] inline uint32_t unpremultiplied(const uint8_t (*table)[256],
                                                      uint32_t pixel)
{
    const uint8_t *row = table[pixel >> 24];
    return row[pixel & 0xff] | uint32_t{ row[(pixel >> 8) & 0xff] } << 8
        | uint32_t{ row[(pixel >> 16) & 0xff] } << 16 | (pixel & 0xff000000);
}

// Every pixel through the table: it leaves alpha 0 and 255 unchanged, so
// this is right for any pixel; skipping it is only a shortcut.
void unpremultiply_pixels(uint8_t *dst, const uint8_t *src, int n)
{
    // Read once: a store through dst could alias the global.
    const uint8_t(*table)[256] = unpremultiply_table;
    for (int i = 0; i < n; i++) {
        uint32_t pixel;
        memcpy(&pixel, src + i * 4, 4);
        store_pixel(dst + i * 4, unpremultiplied(table, pixel));
    }
}

// The same with a branch that skips the table for alpha 0 and 255: for the
// edges of shapes, where few pixels need it.
void unpremultiply_partly(uint8_t *dst, const uint8_t *src, int n)
{
    const uint8_t(*table)[256] = unpremultiply_table;
    for (int i = 0; i < n; i++) {
        uint32_t pixel;
        memcpy(&pixel, src + i * 4, 4);
        if ((pixel + 0x01000000) & 0xfe000000)
            pixel = unpremultiplied(table, pixel);
        store_pixel(dst + i * 4, pixel);
    }
}

// Non-zero when one of the pixels has an alpha from 1 to 254: adding 1 to
// the alpha byte leaves 0 or 1 there only for 255 and 0.
template <int N> uint32_t partly_transparent(const uint8_t *src)
{
    uint32_t found = 0;
#pragma GCC unroll 32
    for (int i = 0; i < N; i++) {
        uint32_t pixel;
        memcpy(&pixel, src + i * 4, 4);
        found |= pixel + 0x01000000;
    }
    return found & 0xfe000000;
}

// The enlargement computes each screen pixel of a 3 x 3 block as rounded
// means of its page block's pixels, each byte on its own: corners kept,
// edges (a + b + 1) >> 1, the centre (a + b + c + d + 2) >> 2. The centre
// is the rounded mean of the top and bottom edge means, less 1 where that
// rounds up twice: where a pair's sum was odd and the two edge means differ
// in their low bit. The kernels below are forced inline: called out of
// line, their arguments would go through memory instead of registers.

// Words form: four bytes at a time in 32-bit integers, where
// (a | b) - ((a ^ b) >> 1) is a + b + 1 halved.
constexpr uint32_t low7 = 0x7f7f7f7f, bit0 = 0x01010101;

uint32_t mean2(uint32_t a, uint32_t b)
{
    return (a | b) - (((a ^ b) >> 1) & low7);
}

template <int N>
[[gnu::always_inline]] inline void enlarge_words(const uint32_t *top, const uint32_t *bottom,
                                                 uint8_t *row0, uint8_t *row1, uint8_t *row2)
{
    for (int k = 0; k < N; k++) {
        uint32_t p00 = top[2 * k], p01 = top[2 * k + 1];
        uint32_t p10 = bottom[2 * k], p11 = bottom[2 * k + 1];
        uint32_t upper = mean2(p00, p01), lower = mean2(p10, p11);
        uint32_t centre =
            mean2(upper, lower) - (((p00 ^ p01) | (p10 ^ p11)) & (upper ^ lower) & bit0);
        store_pixel(row0 + 12 * k, p00);
        store_pixel(row0 + 12 * k + 4, upper);
        store_pixel(row0 + 12 * k + 8, p01);
        store_pixel(row1 + 12 * k, mean2(p00, p10));
        store_pixel(row1 + 12 * k + 4, centre);
        store_pixel(row1 + 12 * k + 8, mean2(p01, p11));
        store_pixel(row2 + 12 * k, p10);
        store_pixel(row2 + 12 * k + 4, lower);
        store_pixel(row2 + 12 * k + 8, p11);
    }
}

// Byte-lanes form: four screen pixels of each of the three rows, every one
// the mean of a left and a right page pixel of the top row (lt, rt) and of
// the bottom row (lb, rb); a block's own pixels are their own left and
// right. One formula for all columns, so that each line is one vector
// operation on sixteen bytes.
[[gnu::always_inline]] inline void enlarge_four_lanes(const uint32_t (&lt)[4],
                                                      const uint32_t (&rt)[4],
                                                      const uint32_t (&lb)[4],
                                                      const uint32_t (&rb)[4], uint8_t *row0,
                                                      uint8_t *row1, uint8_t *row2)
{
    uint8_t a[16], b[16], c[16], d[16], out0[16], out1[16], out2[16];
    memcpy(a, lt, 16);
    memcpy(b, rt, 16);
    memcpy(c, lb, 16);
    memcpy(d, rb, 16);
    for (int i = 0; i < 16; i++) {
        uint8_t upper = (a[i] + b[i] + 1) >> 1, lower = (c[i] + d[i] + 1) >> 1;
        out0[i] = upper;
        out1[i] = ((upper + lower + 1) >> 1)
            - (((a[i] ^ b[i]) | (c[i] ^ d[i])) & (upper ^ lower) & 1);
        out2[i] = lower;
    }
    memcpy(row0, out0, 16);
    memcpy(row1, out1, 16);
    memcpy(row2, out2, 16);
}

// One chunk in byte lanes: screen columns 0 to 11 take page columns
// 0,0,1 2,2,3 4,4,5 6,6,7 on the left and 0,1,1 2,3,3 4,5,5 6,7,7 on the
// right.
[[gnu::always_inline]] inline void enlarge_lanes(const uint8_t *top, const uint8_t *bottom,
                                                 uint8_t *row0, uint8_t *row1, uint8_t *row2)
{
    static_assert(chunk_pixels == 8);
    uint32_t t[8], b[8];
    memcpy(t, top, sizeof t);
    memcpy(b, bottom, sizeof b);
    enlarge_four_lanes({ t[0], t[0], t[1], t[2] }, { t[0], t[1], t[1], t[2] },
                       { b[0], b[0], b[1], b[2] }, { b[0], b[1], b[1], b[2] }, row0, row1, row2);
    enlarge_four_lanes({ t[2], t[3], t[4], t[4] }, { t[3], t[3], t[4], t[5] },
                       { b[2], b[3], b[4], b[4] }, { b[3], b[3], b[4], b[5] }, row0 + 16,
                       row1 + 16, row2 + 16);
    enlarge_four_lanes({ t[5], t[6], t[6], t[7] }, { t[5], t[6], t[7], t[7] },
                       { b[5], b[6], b[6], b[7] }, { b[5], b[6], b[7], b[7] }, row0 + 32,
                       row1 + 32, row2 + 32);
}

template <enlarge_form F>
[[gnu::always_inline]] inline void enlarge_into(const uint8_t *top, const uint8_t *bottom,
                                                uint8_t *row0, uint8_t *row1, uint8_t *row2)
{
    if constexpr (F == enlarge_form::byte_lanes) {
        enlarge_lanes(top, bottom, row0, row1, row2);
    } else {
        uint32_t t[chunk_pixels], b[chunk_pixels];
        memcpy(t, top, sizeof t);
        memcpy(b, bottom, sizeof b);
        enlarge_words<chunk_blocks>(t, b, row0, row1, row2);
    }
}

// A chunk with partly transparent pixels, or with means that may be: they
// go through the table. Out of line, away from the common runs.
template <enlarge_form F>
[[gnu::noinline]] void enlarge_through_table(uint8_t *dst, int64_t stride, const uint8_t *top,
                                             const uint8_t *bottom)
{
    constexpr int row_pixels = 3 * chunk_blocks;
    uint32_t rows[3][row_pixels];
    enlarge_into<F>(top, bottom, reinterpret_cast<uint8_t *>(rows[0]),
                    reinterpret_cast<uint8_t *>(rows[1]), reinterpret_cast<uint8_t *>(rows[2]));
    for (int row = 0; row < 3; row++)
        unpremultiply_partly(dst + row * stride, reinterpret_cast<uint8_t *>(rows[row]),
                             row_pixels);
}

// One chunk onto the screen. Opaque pixels (the whole of ordinary pages)
// need no table; all-zero ones (transparent HbbTV areas) give zeros without
// arithmetic.
template <enlarge_form F>
[[gnu::always_inline]] inline void enlarge_chunk(uint8_t *dst, int64_t stride, const uint8_t *top,
                                                 const uint8_t *bottom)
{
    uint32_t all = ~0u;
    for (int i = 0; i < chunk_pixels; i++) {
        uint32_t t, b;
        memcpy(&t, top + 4 * i, 4);
        memcpy(&b, bottom + 4 * i, 4);
        all &= t & b;
    }
    if (all >> 24 == 0xff) {
        enlarge_into<F>(top, bottom, dst, dst + stride, dst + 2 * stride);
        return;
    }
    uint32_t any = 0;
    for (int i = 0; i < chunk_pixels; i++) {
        uint32_t t, b;
        memcpy(&t, top + 4 * i, 4);
        memcpy(&b, bottom + 4 * i, 4);
        any |= t | b;
    }
    if (any == 0) {
        for (int row = 0; row < 3; row++)
            memset(dst + row * stride, 0, 3 * chunk_blocks * 4);
    } else {
        enlarge_through_table<F>(dst, stride, top, bottom);
    }
}

// A single block: the end of a row that fills no chunk.
void enlarge_block(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom)
{
    uint32_t t[2], b[2], rows[3][3];
    memcpy(t, top, sizeof t);
    memcpy(b, bottom, sizeof b);
    enlarge_words<1>(t, b, reinterpret_cast<uint8_t *>(rows[0]),
                     reinterpret_cast<uint8_t *>(rows[1]), reinterpret_cast<uint8_t *>(rows[2]));
    for (int row = 0; row < 3; row++)
        unpremultiply_pixels(dst + row * stride, reinterpret_cast<uint8_t *>(rows[row]), 3);
}

} // namespace

void unpremultiply_row(uint8_t *dst, const uint8_t *src, int64_t n)
{
    int64_t i = 0;
    for (; i + scan_pixels <= n; i += scan_pixels) {
        if (partly_transparent<scan_pixels>(src + i * 4))
            unpremultiply_partly(dst + i * 4, src + i * 4, scan_pixels);
        else
            memcpy(dst + i * 4, src + i * 4, scan_pixels * 4);
    }
    unpremultiply_pixels(dst + i * 4, src + i * 4, static_cast<int>(n - i));
}

void enlarge_row_pair(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom,
                      int64_t blocks, enlarge_form form)
{
    int64_t k = 0;
    if (form == enlarge_form::byte_lanes)
        for (; k + chunk_blocks <= blocks; k += chunk_blocks)
            enlarge_chunk<enlarge_form::byte_lanes>(dst + 12 * k, stride, top + 8 * k,
                                                    bottom + 8 * k);
    else
        for (; k + chunk_blocks <= blocks; k += chunk_blocks)
            enlarge_chunk<enlarge_form::words>(dst + 12 * k, stride, top + 8 * k, bottom + 8 * k);
    for (; k < blocks; k++)
        enlarge_block(dst + 12 * k, stride, top + 8 * k, bottom + 8 * k);
}
