// Row kernels of the screen copies. Pixels are examined a chunk at a time:
// a fixed count that the compiler unrolls or vectorises, decided by one
// test (copy as it is, or compute), so that the runs of fully transparent
// or fully opaque pixels that make up most frames take no per-pixel branch.
#include "screen/screen-copy-rows.h"

#include "screen/screen.h"

#include <algorithm>
#include <cstring>

namespace {

// Un-premultiplying: chunks of 32 pixels, looked at again in groups of 8
// where one holds a partly transparent pixel.
constexpr int scan_pixels = 32;
constexpr int group_pixels = 8;
// Enlarging: chunks of four 2 x 2 blocks, eight pixels of each page row.
constexpr int chunk_blocks = 4;
constexpr int chunk_pixels = 2 * chunk_blocks;

void store_pixel(uint8_t *dst, uint32_t pixel)
{
    memcpy(dst, &pixel, 4);
}

[[gnu::always_inline]] inline uint32_t unpremultiplied(const uint8_t (*table)[256], uint32_t pixel)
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
    const uint8_t (*table)[256] = unpremultiply_table;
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
    const uint8_t (*table)[256] = unpremultiply_table;
    for (int i = 0; i < n; i++) {
        uint32_t pixel;
        memcpy(&pixel, src + i * 4, 4);
        if ((pixel + 0x01000000) & 0xfe000000)
            pixel = unpremultiplied(table, pixel);
        store_pixel(dst + i * 4, pixel);
    }
}

// Non-zero when one of N pixels has an alpha from 1 to 254: adding 1 to the
// alpha byte leaves 0 or 1 there only for 255 and 0. Unrolled, the test
// stays fast as scalar code; left rolled (Unroll 1), a few pixels become one
// or two vectors where there is a vector unit.
template <int N, int Unroll = 32> uint32_t partly_transparent(const uint8_t *src)
{
    uint32_t found = 0;
#pragma GCC unroll Unroll
    for (int i = 0; i < N; i++) {
        uint32_t pixel;
        memcpy(&pixel, src + i * 4, 4);
        found |= pixel + 0x01000000;
    }
    return found & 0xfe000000;
}

// Copies N pixels as they are and tells, as above, whether one of them
// needs the table: one pass over the pixels for the common runs.
template <int N>
[[gnu::always_inline]] inline uint32_t copy_noting_partly(uint8_t *__restrict dst,
                                                          const uint8_t *__restrict src)
{
    uint32_t found = 0;
#pragma GCC unroll 32
    for (int i = 0; i < N; i++) {
        uint32_t pixel;
        memcpy(&pixel, src + i * 4, 4);
        found |= pixel + 0x01000000;
        memcpy(dst + i * 4, &pixel, 4);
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

// Byte-lanes form, in the compiler's generic vectors of sixteen bytes (four
// pixels): the same source on every processor, and (a | b) - ((a ^ b) >> 1)
// is the form a vector unit's rounding byte average takes in one step.
typedef uint8_t byte_vector __attribute__((vector_size(16)));
typedef uint32_t pixel_vector __attribute__((vector_size(16)));

pixel_vector load_pixels(const uint8_t *src)
{
    pixel_vector v;
    memcpy(&v, src, sizeof v);
    return v;
}

byte_vector mean(byte_vector a, byte_vector b)
{
    return (a | b) - ((a ^ b) >> 1);
}

// A value the compiler must not fold into the arithmetic that uses it:
// GCC would otherwise merge the centre's correction into the mean and lose
// the one-step average.
byte_vector as_computed(byte_vector v)
{
#if __has_builtin(__builtin_assoc_barrier)
    return __builtin_assoc_barrier(v);
#else
    return v;
#endif
}

// Four screen pixels of each of the three rows, every one the mean of a
// left and a right page pixel of the top row (lt, rt) and of the bottom row
// (lb, rb); a block's own pixels are their own left and right. One formula
// for all columns, so that each line is one vector operation.
[[gnu::always_inline]] inline void enlarge_four_lanes(pixel_vector lt, pixel_vector rt,
                                                      pixel_vector lb, pixel_vector rb,
                                                      uint8_t *row0, uint8_t *row1, uint8_t *row2)
{
    auto a = reinterpret_cast<byte_vector>(lt), b = reinterpret_cast<byte_vector>(rt);
    auto c = reinterpret_cast<byte_vector>(lb), d = reinterpret_cast<byte_vector>(rb);
    byte_vector upper = mean(a, b), lower = mean(c, d);
    byte_vector centre =
        as_computed(mean(upper, lower)) - (((a ^ b) | (c ^ d)) & (upper ^ lower) & 1);
    memcpy(row0, &upper, 16);
    memcpy(row1, &centre, 16);
    memcpy(row2, &lower, 16);
}

// One chunk in byte lanes: screen columns 0 to 11 take page columns
// 0,0,1 2,2,3 4,4,5 6,6,7 on the left and 0,1,1 2,3,3 4,5,5 6,7,7 on the
// right.
[[gnu::always_inline]] inline void enlarge_lanes(const uint8_t *top, const uint8_t *bottom,
                                                 uint8_t *row0, uint8_t *row1, uint8_t *row2)
{
    static_assert(chunk_pixels == 8);
    pixel_vector t0 = load_pixels(top), t1 = load_pixels(top + 16);
    pixel_vector b0 = load_pixels(bottom), b1 = load_pixels(bottom + 16);
    enlarge_four_lanes(__builtin_shufflevector(t0, t1, 0, 0, 1, 2),
                       __builtin_shufflevector(t0, t1, 0, 1, 1, 2),
                       __builtin_shufflevector(b0, b1, 0, 0, 1, 2),
                       __builtin_shufflevector(b0, b1, 0, 1, 1, 2), row0, row1, row2);
    enlarge_four_lanes(
        __builtin_shufflevector(t0, t1, 2, 3, 4, 4), __builtin_shufflevector(t0, t1, 3, 3, 4, 5),
        __builtin_shufflevector(b0, b1, 2, 3, 4, 4), __builtin_shufflevector(b0, b1, 3, 3, 4, 5),
        row0 + 16, row1 + 16, row2 + 16);
    enlarge_four_lanes(
        __builtin_shufflevector(t0, t1, 5, 6, 6, 7), __builtin_shufflevector(t0, t1, 5, 6, 7, 7),
        __builtin_shufflevector(b0, b1, 5, 6, 6, 7), __builtin_shufflevector(b0, b1, 5, 6, 7, 7),
        row0 + 32, row1 + 32, row2 + 32);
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

// Whether the N pixels from top and from bottom are all fully opaque, all
// zero, or neither: one pass over them for both tests, two vectors of each
// row at a time.
template <int N>
[[gnu::always_inline]] inline chunk_kind classify(const uint8_t *top, const uint8_t *bottom)
{
    constexpr int half = N / 2;
    uint32_t all = ~0u, any = 0;
    for (int i = 0; i < half; i++) {
        uint32_t t0, t1, b0, b1;
        memcpy(&t0, top + 4 * i, 4);
        memcpy(&t1, top + 4 * (i + half), 4);
        memcpy(&b0, bottom + 4 * i, 4);
        memcpy(&b1, bottom + 4 * (i + half), 4);
        all &= (t0 & t1) & (b0 & b1);
        any |= (t0 | t1) | (b0 | b1);
    }
    if (all >> 24 == 0xff)
        return chunk_kind::opaque;
    return any == 0 ? chunk_kind::zero : chunk_kind::mixed;
}

void clear_rows(uint8_t *dst, int64_t stride, int64_t blocks)
{
    for (int row = 0; row < 3; row++)
        memset(dst + row * stride, 0, static_cast<size_t>(12 * blocks));
}

// One chunk onto the screen. Opaque pixels (the whole of ordinary pages)
// need no table; all-zero ones (transparent HbbTV areas) give zeros without
// arithmetic.
template <enlarge_form F>
[[gnu::always_inline]] inline chunk_kind enlarge_chunk(uint8_t *dst, int64_t stride,
                                                       const uint8_t *top, const uint8_t *bottom)
{
    chunk_kind kind = classify<chunk_pixels>(top, bottom);
    switch (kind) {
    case chunk_kind::opaque:
        enlarge_into<F>(top, bottom, dst, dst + stride, dst + 2 * stride);
        break;
    case chunk_kind::zero:
        clear_rows(dst, stride, chunk_blocks);
        break;
    case chunk_kind::mixed:
        enlarge_through_table<F>(dst, stride, top, bottom);
        break;
    }
    return kind;
}

// Two chunks, tested together first: most of a frame is one large opaque
// or transparent area, where one test then serves twice the pixels.
template <enlarge_form F>
[[gnu::always_inline]] inline chunk_kind
enlarge_chunk_pair(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom)
{
    constexpr int half = 4 * chunk_pixels, half_dst = 12 * chunk_blocks;
    chunk_kind kind = classify<2 * chunk_pixels>(top, bottom);
    switch (kind) {
    case chunk_kind::opaque:
        enlarge_into<F>(top, bottom, dst, dst + stride, dst + 2 * stride);
        enlarge_into<F>(top + half, bottom + half, dst + half_dst, dst + half_dst + stride,
                        dst + half_dst + 2 * stride);
        break;
    case chunk_kind::zero:
        clear_rows(dst, stride, 2 * chunk_blocks);
        break;
    case chunk_kind::mixed:
        enlarge_chunk<F>(dst, stride, top, bottom);
        enlarge_chunk<F>(dst + half_dst, stride, top + half, bottom + half);
        break;
    }
    return kind;
}

// Chunks taken as opaque, as they were in the row pair above: enlarged
// without a test, while the pixels' AND tells afterwards whether that was
// right.
template <enlarge_form F>
[[gnu::always_inline]] inline bool enlarge_chunks_as_opaque(uint8_t *dst, int64_t stride,
                                                            const uint8_t *top,
                                                            const uint8_t *bottom, int64_t chunks)
{
    static_assert(chunk_pixels == 8);
    if constexpr (F == enlarge_form::byte_lanes) {
        pixel_vector all = ~pixel_vector{};
        for (int64_t c = 0; c < chunks; c++) {
            const uint8_t *t = top + 4 * chunk_pixels * c, *b = bottom + 4 * chunk_pixels * c;
            uint8_t *d = dst + 12 * chunk_blocks * c;
            all &= (load_pixels(t) & load_pixels(t + 16)) & (load_pixels(b) & load_pixels(b + 16));
            enlarge_into<F>(t, b, d, d + stride, d + 2 * stride);
        }
        return (all[0] & all[1] & all[2] & all[3]) >> 24 == 0xff;
    } else {
        uint32_t all = ~0u;
        for (int64_t c = 0; c < chunks; c++) {
            const uint8_t *t = top + 4 * chunk_pixels * c, *b = bottom + 4 * chunk_pixels * c;
            uint8_t *d = dst + 12 * chunk_blocks * c;
            for (int i = 0; i < chunk_pixels; i++) {
                uint32_t tp, bp;
                memcpy(&tp, t + 4 * i, 4);
                memcpy(&bp, b + 4 * i, 4);
                all &= tp & bp;
            }
            enlarge_into<F>(t, b, d, d + stride, d + 2 * stride);
        }
        return all >> 24 == 0xff;
    }
}

// Chunks taken as all zero: tested in one pass, then cleared.
[[gnu::always_inline]] inline bool clear_chunks_if_zero(uint8_t *dst, int64_t stride,
                                                        const uint8_t *top, const uint8_t *bottom,
                                                        int64_t chunks)
{
    uint32_t any = 0;
    for (int64_t i = 0; i < chunks * chunk_pixels; i++) {
        uint32_t tp, bp;
        memcpy(&tp, top + 4 * i, 4);
        memcpy(&bp, bottom + 4 * i, 4);
        any |= tp | bp;
    }
    if (any != 0)
        return false;
    clear_rows(dst, stride, chunk_blocks * chunks);
    return true;
}

// Pairs of chunks, each first taken as what was found at its columns in the
// row pair above, then tested as it comes when that was wrong or mixed.
template <enlarge_form F>
void enlarge_chunk_pairs(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom,
                         int64_t pairs, chunk_kind *kinds)
{
    for (int64_t p = 0; p < pairs; p++) {
        uint8_t *d = dst + 24 * chunk_blocks * p;
        const uint8_t *t = top + 8 * chunk_pixels * p, *b = bottom + 8 * chunk_pixels * p;
        chunk_kind guess = kinds ? kinds[p] : chunk_kind::mixed;
        chunk_kind found;
        if (guess == chunk_kind::opaque && enlarge_chunks_as_opaque<F>(d, stride, t, b, 2))
            found = chunk_kind::opaque;
        else if (guess == chunk_kind::zero && clear_chunks_if_zero(d, stride, t, b, 2))
            found = chunk_kind::zero;
        else // a wrong guess is written over here
            found = enlarge_chunk_pair<F>(d, stride, t, b);
        if (kinds)
            kinds[p] = found;
    }
}

// Rows whose parts were all alike above are first taken as a whole: one
// test for the row instead of one for each part.
template <enlarge_form F>
void enlarge_pairs(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom,
                   int64_t pairs, chunk_kind *kinds)
{
    if (kinds && pairs > 0
        && std::all_of(kinds, kinds + pairs, [&](chunk_kind k) { return k == kinds[0]; })) {
        if (kinds[0] == chunk_kind::opaque
            && enlarge_chunks_as_opaque<F>(dst, stride, top, bottom, 2 * pairs))
            return;
        if (kinds[0] == chunk_kind::zero
            && clear_chunks_if_zero(dst, stride, top, bottom, 2 * pairs))
            return;
    }
    enlarge_chunk_pairs<F>(dst, stride, top, bottom, pairs, kinds);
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

void unpremultiply_row(uint8_t *__restrict dst, const uint8_t *__restrict src, int64_t n)
{
    int64_t i = 0;
    for (; i + scan_pixels <= n; i += scan_pixels) {
        if constexpr (native_enlarge_form == enlarge_form::byte_lanes) {
            // With a vector unit, copying while testing is one pass.
            if (!copy_noting_partly<scan_pixels>(dst + i * 4, src + i * 4))
                continue;
            // An edge crosses the chunk: only the groups it crosses are
            // looked at pixel by pixel.
            for (int g = 0; g < scan_pixels; g += group_pixels)
                if (partly_transparent<group_pixels, 1>(src + (i + g) * 4))
                    unpremultiply_partly(dst + (i + g) * 4, src + (i + g) * 4, group_pixels);
        } else {
            // Without one, a test alone is cheaper per pixel, and memcpy
            // moves clean chunks faster than a loop of words would.
            if (partly_transparent<scan_pixels>(src + i * 4))
                unpremultiply_partly(dst + i * 4, src + i * 4, scan_pixels);
            else
                memcpy(dst + i * 4, src + i * 4, scan_pixels * 4);
        }
    }
    unpremultiply_pixels(dst + i * 4, src + i * 4, static_cast<int>(n - i));
}

void enlarge_row_pair(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom,
                      int64_t blocks, chunk_kind *kinds, enlarge_form form)
{
    // One kinds entry per pair of chunks.
    static_assert(blocks_per_kind == 2 * chunk_blocks);
    const int64_t pairs = blocks / blocks_per_kind;
    if (form == enlarge_form::byte_lanes)
        enlarge_pairs<enlarge_form::byte_lanes>(dst, stride, top, bottom, pairs, kinds);
    else
        enlarge_pairs<enlarge_form::words>(dst, stride, top, bottom, pairs, kinds);
    int64_t k = pairs * blocks_per_kind;
    if (k + chunk_blocks <= blocks) {
        if (form == enlarge_form::byte_lanes)
            enlarge_chunk<enlarge_form::byte_lanes>(dst + 12 * k, stride, top + 8 * k,
                                                    bottom + 8 * k);
        else
            enlarge_chunk<enlarge_form::words>(dst + 12 * k, stride, top + 8 * k, bottom + 8 * k);
        k += chunk_blocks;
    }
    for (; k < blocks; k++)
        enlarge_block(dst + 12 * k, stride, top + 8 * k, bottom + 8 * k);
}
