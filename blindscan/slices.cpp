/*
 * Works out slice widths and ends in unsigned kHz, so a pass must not end below its start.
 */
#include "slices.h"

#include <algorithm>

uint32_t slice_width(const ScanPass &pass, uint32_t sliceKhz)
{
    const uint32_t passWidth = pass.endKhz - pass.startKhz;
    if (sliceKhz == 0 || sliceKhz >= passWidth)
        return passWidth;
    return std::max(sliceKhz, kMinSliceKhz);
}

uint32_t slice_end(const ScanPass &pass, uint32_t startKhz, uint32_t width)
{
    const uint32_t end = startKhz + width + kSliceOverlapKhz;
    // The first test keeps the subtraction from wrapping; a remainder of 15000 is absorbed, one of
    // 20000 is not.
    if (end > pass.endKhz || pass.endKhz - end < kMinSliceKhz)
        return pass.endKhz;
    return end;
}

Count64 passes_width_khz(const ScanSettings &s)
{
    Count64 total = 0;
    for (int32_t i = 0; i < s.passCount; i++)
        total += s.passes[i].endKhz - s.passes[i].startKhz;
    return total;
}
