/*
 * Checks the step geometry, the lock wait, the tune list and the whole sweep without hardware.
 * FakeSatellite stands behind the StepsDevice functions: it logs each tuning and decides by
 * distance and rate whether it locks. The fixture fills the global scan settings, steps_run or a
 * single function is called, and the results are read from the tuning log, the run state and the
 * captured output lines. Expected values are worked out by hand from the integer arithmetic, so a
 * change to the geometry shifts many of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bookkeeping.h"
#include "frontend.h"
#include "steps-geometry.h"
#include "steps-scan.h"
#include "steps-tuning.h"
#include "test-support.h"

namespace {

using Tuning = std::pair<uint32_t, uint32_t>;  // IF kHz, SR kS/s

// A demodulator over carriers at fixed IFs: it locks within 30 % of the
// tuned rate (at most 7000 kHz) of a carrier whose rate is within 4 %.
struct FakeSatellite {
    struct Carrier {
        uint32_t ifKhz, sr;
    };
    std::vector<Carrier> carriers;
    std::vector<Tuning> tunings;
    std::vector<std::string> lnb;
    // Negative means the fake never asks for a stop.
    int stopAfterTunings = -1;
};
// StepsDevice holds plain function pointers without a context argument, so the fake finds its data
// here; SetUp points it at the current test's satellite.
FakeSatellite *s_satellite;

int fakeTune(int, uint32_t ifKhz, uint32_t sr)
{
    FakeSatellite &sat = *s_satellite;
    sat.tunings.push_back({ifKhz, sr});
    // The fake has to count as tuneAndWaitLock does, since the progress is computed from this
    // field.
    g_scan.run.tuningCount++;
    // The tuning that reaches the limit is still evaluated and may lock; the stop only prevents
    // those after it.
    if (sat.stopAfterTunings >= 0 && static_cast<int>(sat.tunings.size()) >= sat.stopAfterTunings)
        g_scan.stopRequested = true;
    const uint32_t capture = std::min(sr * 30 / 100, 7000u);
    for (const auto &carrier : sat.carriers) {
        // Rates are compared in whole numbers: tuning 27000 on a 27500 carrier gives 50000 against
        // 110000 and passes, while 29200 gives 170000 and does not. The casts to int keep the
        // differences signed.
        if (std::abs(static_cast<int>(sr) - static_cast<int>(carrier.sr)) * 100 <= static_cast<int>(4 * carrier.sr) &&
            std::abs(static_cast<int>(ifKhz) - static_cast<int>(carrier.ifKhz)) <= static_cast<int>(capture)) {
            // The reading names the tuning, so a test can tell which lock it came from.
            g_scan.run.lastLockSnr = static_cast<uint16_t>(sat.tunings.size() << 8);
            return 1;
        }
    }
    return 0;
}

void fakeLnb(int, const ScanPass &pass, bool first)
{
    s_satellite->lnb.push_back(std::string(1, pass.letter) + (first ? " first" : " later"));
}

const StepsDevice kFakeDevice = {fakeTune, fakeLnb};

// The scan context is global, so it is reset before each test; settings and run are only
// references into it.
class StepsScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetScanContext();
        s_satellite = &satellite;
    }

    void addPass(char letter, uint32_t polarisation, uint32_t band, uint32_t start, uint32_t end)
    {
        settings.passes[settings.passCount++] = {polarisation, band, start, end, letter};
    }

    void addKnown(uint32_t rf, uint32_t sr, uint32_t polarisation)
    {
        settings.known[settings.knownCount++] = {rf, sr, polarisation};
    }

    void setRates(std::vector<uint32_t> rates)
    {
        settings.symbolRateCount = static_cast<int32_t>(rates.size());
        for (size_t i = 0; i < rates.size(); i++)
            settings.symbolRates[i] = rates[i];
    }

    std::vector<int> percents(const LineCapture &capture)
    {
        std::vector<int> result;
        // Skips the eight characters of "PROGRES " and reads the percentage; atoi stops at the
        // space before the next number.
        for (const std::string &line : capture.tagged("PROGRES"))
            result.push_back(atoi(line.c_str() + 8));
        return result;
    }

    FakeSatellite satellite;
    ScanSettings &settings = g_scan.settings;
    RunState &run = g_scan.run;
};

}  // namespace

TEST(StepsGeometry, PerRateQuantities)
{
    struct Case {
        uint32_t sr, halfSpan, step, probe;
    } cases[] = {
        {27000, 7000, 12000, 4000}, {29200, 7000, 12000, 4000}, {21800, 6540, 12000, 3737},
        {27500, 7000, 12000, 4000}, {10000, 3000, 5000, 1714},  {9000, 2700, 4400, 1542},
        {2000, 600, 500, 342},      {500, 150, 500, 85},        {45000, 7000, 12000, 4000},
    };
    // Divisions round down. For 21800 the half span is 6540, the step 13080 - 1000 cut to 12000,
    // and the probe 26160 / 7 = 3737. For 2000 the doubled span of 1200 is below the floor of
    // 1500, which leaves a step of 500.
    for (const Case &c : cases) {
        RateGeometry g = steps_geometry(c.sr);
        EXPECT_EQ(g.halfSpan, c.halfSpan) << c.sr;
        EXPECT_EQ(g.step, c.step) << c.sr;
        EXPECT_EQ(stepWidthFor(c.sr), c.step) << c.sr;
        EXPECT_EQ(g.probeOffset, c.probe) << c.sr;
        EXPECT_EQ(g.centreShift, c.halfSpan - c.probe / 2) << c.sr;
    }
    EXPECT_EQ(steps_geometry(27000).raisedRate, 27405u);
    EXPECT_EQ(steps_geometry(21800).raisedRate, 22127u);
    EXPECT_EQ(steps_geometry(27500).windowHalf, 12375u);
}

TEST(StepsGeometry, LockWait)
{
    // The cap also applies to ordinary rates, where the configured wait is otherwise used
    // unchanged.
    EXPECT_EQ(steps_lock_wait_ms(2000, 27000), 1000u);
    EXPECT_EQ(steps_lock_wait_ms(200, 27000), 200u);
    EXPECT_EQ(steps_lock_wait_ms(200, 10000), 200u);
    EXPECT_EQ(steps_lock_wait_ms(200, 5000), 400u);
    EXPECT_EQ(steps_lock_wait_ms(200, 1000), 1000u);
    // 500000 / 9999 rounds down to 50, so there is no jump just below the 10000 limit.
    EXPECT_EQ(steps_lock_wait_ms(50, 9999), 50u);
    EXPECT_EQ(steps_lock_wait_ms(200, 0), 1000u);
}

TEST(StepsGeometry, TuneList)
{
    TuneList tune;
    frontend_build_tune_list(tune, 1234567, 27500, false);
    ASSERT_EQ(tune.list.num, 9u);
    EXPECT_EQ(tune.list.props, tune.props);
    const uint32_t commands[] = {DTV_CLEAR,     DTV_DELIVERY_SYSTEM, DTV_FREQUENCY, DTV_SYMBOL_RATE, DTV_INNER_FEC,
                                 DTV_INVERSION, DTV_ROLLOFF,         DTV_PILOT,     DTV_TUNE};
    // The frequency stays in kHz, but the symbol rate is passed on in symbols per second, hence
    // 27500000.
    const uint32_t values[] = {0, SYS_DVBS2, 1234567, 27500000, FEC_AUTO, INVERSION_AUTO, ROLLOFF_AUTO, PILOT_AUTO, 0};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(tune.props[i].cmd, commands[i]) << i;
        EXPECT_EQ(tune.props[i].u.data, values[i]) << i;
    }
    // The stream id goes in before DTV_TUNE, which has to stay last because it starts the tuning
    // with the properties set so far.
    frontend_build_tune_list(tune, 1234567, 27500, true);
    ASSERT_EQ(tune.list.num, 10u);
    EXPECT_EQ(tune.props[8].cmd, static_cast<uint32_t>(DTV_STREAM_ID));
    EXPECT_EQ(tune.props[8].u.data, 0xFFFFFFFFu);
    EXPECT_EQ(tune.props[9].cmd, static_cast<uint32_t>(DTV_TUNE));
}

TEST_F(StepsScan, EstimatesAndKnownTransponders)
{
    addPass('H', 0, 0, 950000, 2150000);
    const ScanPass &pass = settings.passes[0];
    EXPECT_EQ(steps_first_position(pass, 12000), 956000u);
    // Positions run from 956000 to 2144000 in steps of 12000, which makes 100 for each of the
    // three default rates. The next one, 2156000, lies within half a step of the pass end but
    // above the highest IF.
    EXPECT_EQ(estimateSteps(pass, 0, 0), 300u);
    EXPECT_EQ(estimateSteps(pass, 2, 0), 100u);
    // One position is left for rate 1, at 2144000, plus the 100 of rate 2.
    EXPECT_EQ(estimateSteps(pass, 1, 2144000), 101u);
    EXPECT_EQ(estimateSteps(pass, 2, 2156000), 0u);

    addKnown(10950000, 27500, 0);  // IF 1200000
    addKnown(10950000, 27500, 1);  // another polarisation
    addKnown(9750000, 27500, 0);   // at the oscillator: no IF
    addKnown(9000000, 27500, 0);   // below the oscillator
    addKnown(11950000, 27500, 0);  // IF 2200000, above the pass
    uint32_t ifKhz = 0;
    EXPECT_EQ(knownTransponderIf(0, pass, &ifKhz), 1);
    EXPECT_EQ(ifKhz, 1200000u);
    EXPECT_EQ(knownTransponderIf(1, pass, &ifKhz), 0);
    // A marker value: a failed conversion must leave the output alone, whereas an IF that converts
    // but lies outside the pass is written although the result is 0.
    ifKhz = 5;
    EXPECT_EQ(knownTransponderIf(2, pass, &ifKhz), 0);
    EXPECT_EQ(knownTransponderIf(3, pass, &ifKhz), 0);
    EXPECT_EQ(ifKhz, 5u);
    EXPECT_EQ(knownTransponderIf(4, pass, &ifKhz), 0);
    EXPECT_EQ(ifKhz, 2200000u);
    EXPECT_EQ(countKnownInPass(pass), 1u);

    // The known transponder's zone spares the positions around it, per rate;
    // the zones are put back afterwards.
    Count64 estimate = estimatePassTunings(pass);
    EXPECT_EQ(run.zoneCount, 0);
    EXPECT_EQ(estimate, 291u);  // three positions less for each rate
    // Adding the same zone by hand must give the same count as the temporary one did.
    addExclusionZone(1200000, 27500);
    EXPECT_EQ(estimateSteps(pass, 0, 0), estimate);
    EXPECT_EQ(worthTuningAt(1196000, 27000, pass), 0);
    EXPECT_EQ(worthTuningAt(1232000, 27000, pass), 1);
}

TEST_F(StepsScan, CBandKnownTransponderBelongsBelowTheOscillator)
{
    // With the oscillator above the signal the IF is the difference the other way round: 5150000 -
    // 4000000 = 1150000.
    settings.loLowMhz = 5150;
    settings.loHighMhz = 5150;
    addPass('V', 1, 1, 950000, 2150000);
    addKnown(4000000, 30000, 1);
    uint32_t ifKhz = 0;
    EXPECT_EQ(knownTransponderIf(0, settings.passes[0], &ifKhz), 1);
    EXPECT_EQ(ifKhz, 1150000u);
}

TEST_F(StepsScan, SweepFindsRefinesAndReports)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 2150000);
    // Each carrier is within 4 % of just one of the default rates, so each is found by a different
    // round of steps.
    satellite.carriers = {{1200000, 27500}, {1500000, 22000}, {1800000, 30000}};
    steps_run(5, kFakeDevice);

    std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "JURNAL pasi rate 3 cunoscute 0 asteptare-ms 200 acordari 300");
    EXPECT_EQ(lines[1], "PORNIT 1 300");
    EXPECT_EQ(lines[2], "TRECERE 1 H 0 950000 2150000");
    EXPECT_EQ(satellite.lnb, (std::vector<std::string>{"H first"}));

    // 27500 is found on the 27000 step at 1196000, centred 5000 higher
    // (the lower probe misses), then raised to 27405 and to the standard 27500.
    std::vector<std::string> tps = capture.tagged("TP");
    // The second carrier locks at 1496000 with rate 21800. The probe at 1499737 hits and the one
    // at 1492263 is 7737 away, beyond the reach of 6540, so the centre moves by 6540 - 1868 = 4672
    // to 1500672.
    ASSERT_EQ(tps.size(), 3u);
    EXPECT_EQ(tps[0].substr(0, 31), "TP 10951000 27500 -1 H 1201000 ");
    // 22000 is found on the 21800 steps; no standard rate lies in (22127, 22790].
    EXPECT_EQ(tps[1].rfind("TP 11250672 22127 -1 H 1500672 ", 0), 0u) << tps[1];
    // 30000 on the 29200 steps, raised to 29638 and then to standard 29700.
    EXPECT_NE(tps[2].find(" 29700 -1 H "), std::string::npos);
    EXPECT_EQ(run.foundCount, 3);
    EXPECT_EQ(capture.tagged("JURNAL pasi-gasit").size(), 3u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "JURNAL pasi-gasit 10951000 27500 noua"), lines.end());

    // The first lock's signal-to-noise value, not a probe's.
    const auto first = std::find(satellite.tunings.begin(), satellite.tunings.end(), Tuning{1196000, 27000});
    ASSERT_NE(first, satellite.tunings.end());
    // The fake stores the size of the log after adding the tuning, so numbers start at 1. It
    // shifts them left by 8 and the TP line shifts them back; in 16 bits this works up to 255
    // tunings.
    const int lockNumber = static_cast<int>(first - satellite.tunings.begin()) + 1;
    EXPECT_EQ(tps[0].substr(31), std::to_string(lockNumber));

    std::vector<int> shown = percents(capture);
    ASSERT_FALSE(shown.empty());
    // Strictly greater: a percentage must not be printed twice either.
    for (size_t i = 1; i < shown.size(); i++)
        EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.back(), 100);
    // The last tuning may already reach 100 %; the pass line follows it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PROGRES 100 3"), lines.end());
    const std::string passLine = lines.back();
    EXPECT_EQ(passLine.rfind("JURNAL trecere 1 ms ", 0), 0u) << passLine;
    EXPECT_NE(passLine.find(" gasite 3 acordari " + std::to_string(satellite.tunings.size())), std::string::npos)
        << passLine;
    // Zones spare positions: fewer tunings than positions plus refinement probes.
    EXPECT_LT(satellite.tunings.size(), 300u);
}

TEST_F(StepsScan, CentreProbeBeyondTheUpperEdgeCountsAsLocked)
{
    LineCapture capture;
    addPass('V', 1, 1, 2130000, 2150000);
    setRates({27500});
    // The position 2136000 is 19000 away and fails; 2148000 is exactly 7000 away, the limit of the
    // capture range, and locks.
    satellite.carriers = {{2155000, 27500}};
    steps_run(5, kFakeDevice);
    // No probe at 2152000; the lower one misses, so the centre moves up by
    // 5000 to 2153000 and is clamped to 2150000.
    EXPECT_EQ(satellite.tunings,
              (std::vector<Tuning>{
                  {2136000, 27500}, {2148000, 27500}, {2144000, 27500}, {2150000, 27912}, {2150000, 28000}}));
    ASSERT_EQ(capture.tagged("TP").size(), 1u);
    // Band 1 uses the 10600000 oscillator, so 2150000 becomes 12750000. The rate went from 27500
    // to 27912 and on to 28000, the smallest standard rate above it.
    EXPECT_EQ(capture.tagged("TP")[0].rfind("TP 12750000 28000 -1 V 2150000 ", 0), 0u);
}

TEST_F(StepsScan, CentreProbeBelowTheLowerEdgeCountsAsLocked)
{
    addPass('H', 0, 0, 950000, 960000);
    setRates({3000});
    satellite.carriers = {{950300, 3000}};
    steps_run(5, kFakeDevice);
    // Step 800, first position 950400, probe offset 514: no probe at 949886.
    ASSERT_GE(satellite.tunings.size(), 3u);
    // The upper probe at 950914 is 614 from the carrier and locks within 900. The skipped lower
    // one counts as a hit too, so the centre stays at 950400 and the third tuning is already the
    // raised rate. No standard rate lies between 3045 and 3136, so 3045 is kept.
    EXPECT_EQ(satellite.tunings[0], (Tuning{950400, 3000}));
    EXPECT_EQ(satellite.tunings[1], (Tuning{950914, 3000}));
    EXPECT_EQ(satellite.tunings[2], (Tuning{950400, 3045}));
    EXPECT_EQ(run.found[0].frequencyKhz, 9750000u + 950400u);
    EXPECT_EQ(run.found[0].symbolRate, 3045u);
}

TEST_F(StepsScan, KnownTransponderFirstThenItsZoneSparesTheSteps)
{
    LineCapture capture;
    addPass('H', 0, 0, 1100000, 1300000);
    addPass('V', 1, 0, 1100000, 1300000);
    addKnown(10950000, 27500, 0);
    addKnown(10950000, 27500, 1);  // nothing on V there
    setRates({27000});
    satellite.carriers = {{1200000, 27500}};
    steps_run(5, kFakeDevice);

    // The listed 27500 is tuned 1 % low but reported as 27500.
    EXPECT_EQ(satellite.tunings[0], (Tuning{1200000, 27225}));
    std::vector<std::string> lines = capture.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "JURNAL pasi-gasit 10950000 27500 lista"), lines.end());
    ASSERT_EQ(capture.tagged("TP").size(), 2u);  // found again on V: the fake ignores polarisation
    EXPECT_EQ(capture.tagged("TP")[0].rfind("TP 10950000 27500 -1 H 1200000 ", 0), 0u);
    // After the listed transponder, the H pass tunes only at 27000. The first other rate is the
    // 27225 of the V pass, where the zones start afresh and this check no longer applies.
    for (size_t i = 1; i < satellite.tunings.size(); i++) {
        if (satellite.tunings[i].second != 27000)
            break;  // the V pass
        EXPECT_GT(std::abs(static_cast<int>(satellite.tunings[i].first) - 1200000), 7000) << i;
    }
    EXPECT_EQ(satellite.lnb, (std::vector<std::string>{"H first", "V later"}));
    EXPECT_EQ(capture.tagged("TRECERE").size(), 2u);
    std::vector<int> shown = percents(capture);
    for (size_t i = 1; i < shown.size(); i++)
        EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(shown.back(), 100);
}

TEST_F(StepsScan, FoundAgainWritesNothingButStillZones)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 2150000);
    run.found[run.foundCount++] = {10951000, 27500, 0, 0};
    // This converts to 10951500, 500 kHz and 100 kS/s off the stored entry, which still counts as
    // the same transponder.
    recordSteppedTransponder(settings.passes[0], 1201500, 27400, false);
    EXPECT_EQ(run.foundCount, 1);
    EXPECT_EQ(run.zoneCount, 1);
    EXPECT_TRUE(capture.lines().empty());

    // Now the full table is the obstacle: the count must not pass the limit, yet the zone is
    // added.
    run.foundCount = kMaxFound;
    recordSteppedTransponder(settings.passes[0], 1500000, 27500, false);
    EXPECT_EQ(run.foundCount, kMaxFound);
    EXPECT_EQ(run.zoneCount, 2);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(StepsScan, StopEndsThePassWithItsLineAndNoFullProgress)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 2150000);
    addPass('V', 1, 0, 950000, 2150000);
    // There are no carriers, so the ten tunings are all plain steps of the first pass. The second
    // pass must not start, and the closing line of the first is still written.
    satellite.stopAfterTunings = 10;
    steps_run(5, kFakeDevice);
    EXPECT_EQ(satellite.tunings.size(), 10u);
    EXPECT_EQ(capture.tagged("TRECERE").size(), 1u);
    std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(lines.back().rfind("JURNAL trecere 1 ms ", 0), 0u) << lines.back();
    for (int percent : percents(capture))
        EXPECT_LT(percent, 100);
}

TEST_F(StepsScan, ProgressNeverGoesBackwards)
{
    LineCapture capture;
    run.tuningCount = 50;
    updateStepProgress(50);   // 50 %
    run.tuningCount = 51;
    // 51 of 251 is 20 %, below the 50 already shown, so neither a line nor new totals result.
    updateStepProgress(200);  // 20 %: ignored
    run.tuningCount = 60;
    updateStepProgress(40);   // 60 %
    run.tuningCount = 0;
    // 60 done plus 40 left; the ignored call would have made it 251.
    EXPECT_EQ(run.progressTotal, 100u);
    updateStepProgress(0);    // nothing done of nothing: 0 %, ignored
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"PROGRES 50 0", "PROGRES 60 0"}));
}
