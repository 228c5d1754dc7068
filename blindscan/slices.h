// The overlapping slices into which the hife mode (other than on an AVL62X1)
// and the chip-library mode cut a pass.
#pragma once

#include <cstdint>

#include "scan-context.h"

constexpr uint32_t kMinSliceKhz = 20000;
// Consecutive slices overlap by this much, so that a carrier on a slice edge
// is seen whole in one of them.
constexpr uint32_t kSliceOverlapKhz = 8000;

// The whole pass for "--felie" 0 or a width not below the pass's, else the
// requested width with a floor of kMinSliceKhz.
uint32_t slice_width(const ScanPass &pass, uint32_t sliceKhz);

// End (kHz) of the slice that starts at t: width plus the overlap, stretched
// to the pass end rather than leaving less than kMinSliceKhz after it.
uint32_t slice_end(const ScanPass &pass, uint32_t startKhz, uint32_t width);

// The work of a scan, in kHz of range, as the hife and chip-library modes
// count their progress: the widths of all passes.
Count64 passes_width_khz(const ScanSettings &s);
