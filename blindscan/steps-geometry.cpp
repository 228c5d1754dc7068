/*
 * Turns a symbol rate into step and probe distances, and counts the positions of a pass that still
 * deserve a tuning. The count walks the same grid as the sweep and asks worthTuningAt at each
 * position. That answer depends on the exclusion zones held in g_scan.run at that moment, so an
 * estimate goes stale as soon as a zone is added.
 */
#include "steps-geometry.h"

#include <algorithm>

#include "bookkeeping.h"
#include "frequency.h"

// The worth test looks at points this far apart.
constexpr uint32_t kWorthProbeKhz = 500;

RateGeometry steps_geometry(uint32_t sr)
{
    RateGeometry g;
    g.halfSpan = std::min(sr * 3 / 10, 7000u);
    g.step = stepWidthFor(sr);
    g.probeOffset = 4 * g.halfSpan / 7;
    g.centreShift = g.halfSpan - g.probeOffset / 2;
    g.raisedRate = sr * 1015 / 1000;
    g.windowHalf = sr * 9 / 20;
    return g;
}

uint32_t stepWidthFor(uint32_t sr)
{
    uint32_t halfSpan = std::min(sr * 3 / 10, 7000u);
    // The floor of 1500 keeps the result at 500 or more: rate 500 has a span of 150 and gets 500,
    // while rate 27500 has 7000, and 13000 is cut to 12000.
    return std::min(12000u, std::max(1500u, 2 * halfSpan) - 1000);
}

uint32_t steps_first_position(const ScanPass &pass, uint32_t step)
{
    return std::max(kIfLowKhz, pass.startKhz + step / 2);
}

int worthTuningAt(uint32_t f, uint32_t sr, const ScanPass &pass)
{
    const RateGeometry g = steps_geometry(sr);
    // Unsigned values would wrap below zero, hence the test before subtracting.
    uint32_t a = std::max(pass.startKhz, g.halfSpan >= f ? 0 : f - g.halfSpan);
    uint32_t b = std::min(f + g.halfSpan, pass.endKhz);
    if (b < a)
        return 0;
    for (uint32_t x = a; x <= b; x += kWorthProbeKhz) {
        uint32_t low = g.windowHalf >= x ? 0 : x - g.windowHalf;
        if (isWindowFree(low, x + g.windowHalf))
            return 1;
    }
    return 0;
}

int knownTransponderIf(int32_t j, const ScanPass &pass, uint32_t *ifKhz)
{
    const KnownTransponder &known = g_scan.settings.known[j];
    if (known.polarisation != pass.polarisation)
        return 0;
    uint32_t value;
    if (!intermediateFromRadio(localOscillatorFor(pass) * 1000, known.frequencyKhz, &value))
        return 0;
    *ifKhz = value;
    return pass.startKhz <= value && value <= pass.endKhz ? 1 : 0;
}

Count64 countKnownInPass(const ScanPass &pass)
{
    Count64 count = 0;
    uint32_t ifKhz;
    for (int32_t j = 0; j < g_scan.settings.knownCount; j++)
        count += knownTransponderIf(j, pass, &ifKhz);
    return count;
}

Count64 estimateSteps(const ScanPass &pass, int32_t k0, uint32_t f0)
{
    const ScanSettings &s = g_scan.settings;
    Count64 count = 0;
    for (int32_t k = k0; k < s.symbolRateCount; k++) {
        const uint32_t sr = s.symbolRates[k];
        const uint32_t step = stepWidthFor(sr);
        // f0 applies to rate k0 alone; later rates start from their own first position.
        uint32_t f = k == k0 && f0 != 0 ? f0 : steps_first_position(pass, step);
        for (; f <= pass.endKhz + step / 2 && f <= kIfHighKhz; f += step)
            count += worthTuningAt(f, sr, pass);
    }
    return count;
}

Count64 estimatePassTunings(const ScanPass &pass)
{
    RunState &run = g_scan.run;
    const int32_t zonesBefore = run.zoneCount;
    uint32_t ifKhz;
    for (int32_t j = 0; j < g_scan.settings.knownCount; j++) {
        if (knownTransponderIf(j, pass, &ifKhz))
            addExclusionZone(ifKhz, g_scan.settings.known[j].symbolRate);
    }
    Count64 estimate = estimateSteps(pass, 0, 0);
    // The zones were only borrowed for the estimate; left in place, they would make the sweep skip
    // transponders not yet tuned.
    run.zoneCount = zonesBefore;
    return estimate;
}
