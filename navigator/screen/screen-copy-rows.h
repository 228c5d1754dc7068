// The pixel rows behind the screen copies: one row un-premultiplied for
// HbbTV, and two page rows enlarged into three screen rows. Both give bit
// for bit what the per-pixel arithmetic gives; they differ from it only in
// taking runs of fully transparent or fully opaque pixels as a whole.
#pragma once

#include <cstdint>

// n pixels from src to dst: those with an alpha from 1 to 254 through
// unpremultiply_table, the others unchanged.
void unpremultiply_row(uint8_t *dst, const uint8_t *src, int64_t n);

// Two ways to compute the enlargement's means, giving the same pixels:
// whole pixels in 32-bit words (four bytes in a few integer instructions),
// or byte lanes in the compiler's generic 16-byte vectors.
enum class enlarge_form { words, byte_lanes };

// Byte lanes where the vector unit has a rounding byte average; words
// elsewhere (the receiver) and in builds that set
// SCREEN_COPY_WITHOUT_VECTORS because they are not vectorised.
#if !defined(SCREEN_COPY_WITHOUT_VECTORS) && (defined(__SSE2__) || defined(__ARM_NEON))
inline constexpr enlarge_form native_enlarge_form = enlarge_form::byte_lanes;
#else
inline constexpr enlarge_form native_enlarge_form = enlarge_form::words;
#endif

// What a part of a pair of page rows is made of, as far as the
// enlargement's shortcuts go: fully opaque pixels only, zeros only, or
// anything.
enum class chunk_kind : uint8_t { opaque, zero, mixed };

// Page blocks per entry of the enlargement's kinds (16 pixels of each row).
inline constexpr int64_t blocks_per_kind = 8;

// `blocks` 2 x 2 blocks of the page rows top and bottom (2 x blocks pixels
// each) as 3 x 3 blocks on the three screen rows from dst, stride bytes
// apart: corners kept, edges the rounded mean of their two neighbours, the
// centre the rounded mean of all four, each channel on its own; then
// through unpremultiply_table. All-zero blocks give zeros.
//
// `kinds`, when given, holds blocks / blocks_per_kind entries: what the
// same columns of the row pair above were made of, the guesses for this
// one, which it replaces with what it found. Parts guessed opaque are
// computed without testing each chunk first, parts guessed zero cleared
// after one test; a wrong guess costs the part done twice, never a wrong
// pixel. Start them as mixed.
void enlarge_row_pair(uint8_t *dst, int64_t stride, const uint8_t *top, const uint8_t *bottom,
                      int64_t blocks, chunk_kind *kinds = nullptr,
                      enlarge_form form = native_enlarge_form);
