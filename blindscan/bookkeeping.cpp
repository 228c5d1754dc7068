/*
 * Keeps the scan's shared records in g_scan.run: which transponders are known, which frequency
 * ranges are taken and how far the work has come. The checks walk the found list or the zone table
 * from the start and stop at the first hit. New transponders are appended by the callers, who ask
 * for duplicates first.
 */
#include "bookkeeping.h"

#include <algorithm>

#include "lines.h"

static uint32_t distance(uint32_t a, uint32_t b)
{
    // Subtracts the smaller from the larger, as an unsigned difference would wrap.
    return a > b ? a - b : b - a;
}

int isDuplicateTransponder(uint32_t f, uint32_t s, uint32_t p)
{
    const RunState &run = g_scan.run;
    for (int32_t i = 0; i < run.foundCount; i++) {
        const FoundTransponder &entry = run.found[i];
        if (entry.polarisation != p)
            continue;
        uint32_t d = std::min(s, entry.symbolRate);
        // The lower rate sets both limits: for 22000 and 24000 the difference of 2000 is within
        // 2200, and the frequencies may then lie 5500 kHz apart.
        if (distance(s, entry.symbolRate) > std::max(100u, d / 10))
            continue;
        // Narrow carriers may drift by half their rate, wider ones by a quarter.
        uint32_t tolerance = d < 4000 ? std::max(50u, d / 2) : d / 4;
        if (distance(f, entry.frequencyKhz) <= tolerance)
            return 1;
    }
    return 0;
}

int reclaimTransponder(uint32_t f, uint32_t s, uint32_t p, uint32_t toleranceKhz)
{
    RunState &run = g_scan.run;
    for (int32_t i = 0; i < run.foundCount; i++) {
        FoundTransponder &entry = run.found[i];
        // Entries already seen in this slice are passed over, so one entry cannot be claimed twice
        // in it.
        if (entry.polarisation != p || entry.slice == run.sliceNumber)
            continue;
        // Rates may differ by 2 % of the stored one, 550 for 27500; the product is 64 bits wide to
        // avoid overflow.
        if (distance(f, entry.frequencyKhz) <= toleranceKhz &&
            static_cast<uint64_t>(distance(s, entry.symbolRate)) * 50 <= entry.symbolRate) {
            entry.slice = run.sliceNumber;
            return 1;
        }
    }
    return 0;
}

void addExclusionZone(uint32_t ifKhz, uint32_t symbolRate)
{
    RunState &run = g_scan.run;
    if (run.zoneCount >= kMaxZones)
        return;
    uint32_t half = symbolRate / 2;
    // The lower edge stops at 0 instead of wrapping.
    run.zones[run.zoneCount++] = {half < ifKhz ? ifKhz - half : 0, ifKhz + half};
}

int isWindowFree(uint32_t lowKhz, uint32_t highKhz)
{
    const RunState &run = g_scan.run;
    for (int32_t i = 0; i < run.zoneCount; i++) {
        if (run.zones[i].lowKhz < highKhz && lowKhz < run.zones[i].highKhz)
            return 0;
    }
    return 1;
}

void reportProgress(uint32_t q)
{
    RunState &run = g_scan.run;
    if (run.progressTotal == 0)
        return;
    q = std::min(q, 100u);
    // With 100 of 200 units done and a slice of 50 at 50 %, this gives 125, shown as 62 %.
    Count64 done = run.progressDone + static_cast<Count64>(q) * run.sliceWork / 100;
    int32_t percent = static_cast<int32_t>(std::min<Count64>(done * 100 / run.progressTotal, 100));
    if (percent == run.lastPercent)
        return;
    run.lastPercent = percent;
    emitLine("PROGRES %d %d", percent, run.foundCount);
}

void reportSliceDone()
{
    RunState &run = g_scan.run;
    run.progressDone += run.sliceWork;
    // Cleared once added to the total, so that later reports do not count it again.
    run.sliceWork = 0;
    reportProgress(0);
}

void reportScanDone()
{
    if (scan_stopped())
        return;
    g_scan.run.progressDone = g_scan.run.progressTotal;
    reportProgress(0);
}
