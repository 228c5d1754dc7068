/*
 * Pins the limits of the found list, the exclusion zones and the progress line, which all work on
 * the shared run state in g_scan. The tests reset that state, plant entries or counters directly,
 * call the real function and compare its answer on both sides of a limit. Frequencies and rates
 * are in kHz and kS/s, so a limit that moves by one unit shows up as a failed case.
 */
#include <gtest/gtest.h>

#include "bookkeeping.h"
#include "test-support.h"

namespace {

// Appends without a duplicate or capacity check, so a test can plant whatever state it needs.
// foundCount is the write index, so the context must have been reset first.
void addFound(uint32_t f, uint32_t s, uint32_t p, uint32_t slice = 0)
{
    RunState &run = g_scan.run;
    run.found[run.foundCount++] = {f, s, p, slice};
}

}  // namespace

// In these cases d is the lower of the two rates: 27500 against 27000 gives 27000 / 4 = 6750 kHz,
// and equal rates of 27500 give 6875. Both limits are inclusive, and the rates have to agree
// before the frequency counts.
TEST(DuplicateRule, RateAgreementAndFrequencyTolerance)
{
    struct Case {
        uint32_t storedF, storedS, f, s, p;
        int duplicate;
    } cases[] = {
        {11000000, 27500, 11012000, 27000, 0, 0},  // tolerance 6750
        {11000000, 27500, 11006750, 27000, 0, 1},
        {11000000, 27500, 10993250, 27000, 0, 1},
        {11000000, 27500, 11006751, 27000, 0, 0},
        {11000000, 27500, 11000000, 27500, 1, 0},  // other polarisation
        {11000000, 27500, 11006875, 27500, 0, 1},
        {11000000, 2000, 11001000, 2000, 0, 1},
        {11000000, 2000, 11001001, 2000, 0, 0},
        {11000000, 1000, 11000000, 1101, 0, 0},    // rates never agree
        {11000000, 1000, 11000000, 1100, 0, 1},
        {11000000, 3999, 11001999, 3999, 0, 1},    // d below 4000: d / 2
        {11000000, 3999, 11002000, 3999, 0, 0},
        {11000000, 4000, 11001000, 4000, 0, 1},    // from 4000: d / 4
        {11000000, 4000, 11001001, 4000, 0, 0},
        {11000000, 50, 11000050, 140, 0, 1},       // d 50: rates within 100, 50 kHz
        {11000000, 50, 11000051, 140, 0, 0},
        {11000000, 50, 11000000, 151, 0, 0},
        {11000000, 30000, 11000000, 33000, 0, 1},  // d / 10 = 3000
        {11000000, 30000, 11000000, 33001, 0, 0},
    };
    for (const Case &c : cases) {
        // An entry left from the previous case could match and hide a wrong answer.
        resetScanContext();
        addFound(c.storedF, c.storedS, 0);
        EXPECT_EQ(isDuplicateTransponder(c.f, c.s, c.p), c.duplicate)
            << c.storedF << "/" << c.storedS << " vs " << c.f << "/" << c.s << " p" << c.p;
    }
}

TEST(DuplicateRule, AnyStoredEntryMatches)
{
    resetScanContext();
    addFound(11000000, 27500, 1);
    addFound(12000000, 27500, 0);
    // The match is the second entry, so the search must go on past the first.
    EXPECT_EQ(isDuplicateTransponder(12001000, 27500, 0), 1);
    // Only 1000 kHz from the first entry, but on the other polarisation.
    EXPECT_EQ(isDuplicateTransponder(11001000, 27500, 0), 0);
}

TEST(Reclaim, OncePerSliceWithinTwoPercent)
{
    resetScanContext();
    RunState &run = g_scan.run;
    addFound(11000000, 27500, 0, 1);
    addFound(11000000, 27500, 1, 1);
    // Entries can be reclaimed only while their slice differs from the current one; both were
    // stored with slice 1.
    run.sliceNumber = 2;
    EXPECT_EQ(reclaimTransponder(11000001, 27500, 0, 0), 0);     // not at exactly the frequency
    EXPECT_EQ(reclaimTransponder(11000000, 28051, 0, 0), 0);     // 551 * 50 > 27500
    // The rate limit is inclusive: 550 * 50 is exactly 27500.
    EXPECT_EQ(reclaimTransponder(11000000, 28050, 0, 0), 1);
    EXPECT_EQ(run.found[0].slice, 2u);
    EXPECT_EQ(run.found[1].slice, 1u);
    EXPECT_EQ(reclaimTransponder(11000000, 27500, 0, 1000), 0);  // already this slice's
    // 900 kHz off is within the 1000 allowed, and this entry still belongs to slice 1.
    EXPECT_EQ(reclaimTransponder(11000900, 27500, 1, 1000), 1);
}

TEST(ExclusionZones, EdgesAndOverlap)
{
    resetScanContext();
    RunState &run = g_scan.run;
    // Half the rate goes to each side: 27500 / 2 = 13750 kHz around 960000.
    addExclusionZone(960000, 27500);
    EXPECT_EQ(run.zones[0].lowKhz, 946250u);
    EXPECT_EQ(run.zones[0].highKhz, 973750u);
    // 10000 - 15000 would wrap below zero, so the low edge is expected to stop at 0.
    addExclusionZone(10000, 30000);
    EXPECT_EQ(run.zones[1].lowKhz, 0u);
    EXPECT_EQ(run.zones[1].highKhz, 25000u);

    EXPECT_EQ(isWindowFree(973750, 980000), 1);  // touching edge
    EXPECT_EQ(isWindowFree(973749, 980000), 0);
    EXPECT_EQ(isWindowFree(940000, 946250), 1);
    EXPECT_EQ(isWindowFree(940000, 946251), 0);
    EXPECT_EQ(isWindowFree(950000, 950001), 0);
    EXPECT_EQ(isWindowFree(25000, 946250), 1);

    // Jumps to the last free slot; the next zone fills it and the one after must be dropped
    // without overwriting it.
    run.zoneCount = kMaxZones - 1;
    addExclusionZone(1500000, 1000);
    EXPECT_EQ(run.zoneCount, kMaxZones);
    addExclusionZone(1600000, 1000);
    EXPECT_EQ(run.zoneCount, kMaxZones);
    EXPECT_EQ(run.zones[kMaxZones - 1].lowKhz, 1499500u);
}

TEST(ProgressLine, WholePercentChangesOnly)
{
    resetScanContext();
    LineCapture capture;
    RunState &run = g_scan.run;
    reportProgress(50);  // no total yet: nothing
    run.progressTotal = 1000;
    run.sliceWork = 200;
    run.foundCount = 4;
    reportProgress(0);
    reportProgress(1);    // 2 of 1000: still 0 %
    reportProgress(50);   // 100 of 1000
    reportProgress(250);  // counts as 100 %: 200 of 1000
    // Again 200 of 1000, so the percentage has not changed and no line follows.
    reportProgress(100);
    run.progressDone = 200;
    run.sliceWork = 0;
    reportProgress(0);
    run.progressDone = 5000;  // more than the total: capped
    reportProgress(0);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"PROGRES 0 4", "PROGRES 10 4", "PROGRES 20 4", "PROGRES 100 4"}));
    EXPECT_EQ(run.lastPercent, 100);
}
