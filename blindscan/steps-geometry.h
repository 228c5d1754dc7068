// Where the steps mode tunes: the per-rate step geometry, which positions
// are worth a tuning given the exclusion zones, which known transponders
// belong to a pass, and how many tunings are still to come.
#pragma once

#include <cstdint>

#include "frequency.h"
#include "scan-context.h"

// Per-rate quantities (SR in kS/s, frequencies in kHz).
struct RateGeometry {
    uint32_t halfSpan;     // D: reach of the centre refinement and of the worth test
    uint32_t step;         // distance between step positions
    uint32_t probeOffset;  // E: distance of the two centre probes
    uint32_t centreShift;  // how far a one-sided probe moves the centre
    uint32_t raisedRate;   // first rate probe
    uint32_t windowHalf;   // h: half-width of the free-window test
};

RateGeometry steps_geometry(uint32_t symbolRate);

uint32_t stepWidthFor(uint32_t symbolRate);

// The first step position of a rate on a pass.
uint32_t steps_first_position(const ScanPass &pass, uint32_t step);

// 1 when some point near F has a window of the rate's width free of zones.
int worthTuningAt(uint32_t positionKhz, uint32_t symbolRate, const ScanPass &pass);

// 1 when known transponder j lies on the pass; its IF goes to *ifKhz.
int knownTransponderIf(int32_t j, const ScanPass &pass, uint32_t *ifKhz);

Count64 countKnownInPass(const ScanPass &pass);

// Step positions worth tuning from rate index k0 (at position F0, or the
// rate's first position when F0 is 0) to the end of the pass.
Count64 estimateSteps(const ScanPass &pass, int32_t k0, uint32_t f0);

// estimateSteps over the whole pass with its known transponders taken as found.
Count64 estimatePassTunings(const ScanPass &pass);
