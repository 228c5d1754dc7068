/*
 * Runs the hife mode against a fake device and checks slice geometry, result filtering, retries
 * and stopping. The fake's functions answer from a script in FakeHife and log their calls, so
 * tests can compare the exact order of starts, pauses, polls and reads. Output lines are captured
 * and compared as text; where a line ends in a measured time, only its start is checked. The
 * fixture resets the global scan context and points s_fake at its own fake before each test.
 */
#include <gtest/gtest.h>

#include <linux/dvb/frontend.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "hife-scan.h"
#include "test-support.h"

namespace {

// A "/dev/hife" whose poll answers at once with a set count and whose table
// read copies a set table, whatever its length.
struct FakeHife {
    std::vector<int> startResults;  // per scan start; 0 after the list
    // This many polls answer -EAGAIN before the count in polled is given; 0 answers on the first.
    int pollsUntilCount = 0;
    int polled = 0;
    std::vector<HifeResult> table;
    std::optional<int> returned;  // what the read returns; the table's size when not set
    // Counted from 1, so the default of -1 never matches a poll.
    int stopAtPoll = -1;
    std::vector<std::string> calls;
    // startCount leaves out stop requests; it is also the index into startResults.
    int startCount = 0, polls = 0;
};
// HifeDevice holds plain function pointers without a context argument, so the fake functions reach
// their state through this pointer.
FakeHife *s_fake;

int fakeStart(int, const HifeScanRequest *request)
{
    FakeHife &f = *s_fake;
    const bool stop = request->startMhz == 0 && request->endMhz == 0 && request->minRate == 0 &&
                      request->maxRate == 0 && request->reserved == 0;
    f.calls.push_back(stop ? "stop"
                           : "scan " + std::to_string(request->startMhz) + " " + std::to_string(request->endMhz));
    // Returns before startCount moves, so a stop does not use up a scripted start result.
    if (stop)
        return 0;
    const size_t n = f.startCount++;
    return n < f.startResults.size() ? f.startResults[n] : 0;
}

int fakePoll(int)
{
    FakeHife &f = *s_fake;
    f.calls.push_back("poll");
    // The request is raised during the poll, which still gives its normal answer; the code under
    // test notices it on its next check.
    if (++f.polls == f.stopAtPoll)
        g_scan.stopRequested = true;
    return f.polls > f.pollsUntilCount ? f.polled : -EAGAIN;
}

// Writes as many records as the fake holds, so the caller must provide room beyond the polled
// count.
int fakeRead(int, HifeResult *table)
{
    FakeHife &f = *s_fake;
    f.calls.push_back("read");
    // Like the driver: no length comes with the request, so all of it.
    for (size_t i = 0; i < f.table.size(); i++)
        table[i] = f.table[i];
    return f.returned.value_or(static_cast<int>(f.table.size()));
}

// Logs quietLnb as it stands during the call, which shows that the flag is set before the set-up
// and not after it.
void fakeLnb(int, const ScanPass &pass, bool first)
{
    s_fake->calls.push_back(std::string("lnb ") + pass.letter + (first ? " first" : " later") +
                            (g_scan.run.quietLnb ? " quiet" : ""));
}

// Does not sleep, so tests see the requested pauses without waiting for them.
void fakePause(int32_t ms)
{
    s_fake->calls.push_back("pause " + std::to_string(ms));
}

const HifeDevice kFakeDevice = {fakeStart, fakePoll, fakeRead, fakeLnb, fakePause};

HifeResult record(uint32_t ifMhz, uint32_t sr, uint32_t system = SYS_DVBS2)
{
    HifeResult r = {};
    r.ifMhz = ifMhz;
    r.symbolRate = sr;
    r.deliverySystem = system;
    // A mark in the last of the eight words: the 7 at the end of each expected tp-hife line shows
    // that the whole record was logged in order.
    r.driverData2[2] = 7;
    return r;
}

class HifeScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetScanContext();
        // The pointer refers to a member of the fixture, so it is valid only while this test runs.
        s_fake = &fake;
    }

    void addPass(char letter, uint32_t polarisation, uint32_t band, uint32_t start, uint32_t end)
    {
        // The letter comes first in the parameters but last in ScanPass.
        settings.passes[settings.passCount++] = {polarisation, band, start, end, letter};
    }

    void nim(const char *name) { snprintf(g_scan.mode.nimName, sizeof g_scan.mode.nimName, "%s", name); }

    FakeHife fake;
    // References into the global context, so they still hold after a test resets it in a loop.
    ScanSettings &settings = g_scan.settings;
    RunState &run = g_scan.run;
};

}  // namespace

// Cases come in pairs around the limits. An AVL62X1 pass of 44000 kHz stays whole, and one kHz
// more falls back to 36000. For the others, a slice from 950000 would end at 1108000: with the
// pass ending at 1127999 less than 20000 is left, so the slice is stretched; at 1128000 it is not.
TEST(HifeSlices, WidthsAndRequests)
{
    struct Case {
        bool avl;
        uint32_t sliceKhz, passStart, passEnd, t;
        uint32_t width, end, startMhz, endMhz;
    } cases[] = {
        // AVL62X1: 36000 kHz slices asked for by their centre.
        {true, 150000, 950000, 2150000, 950000, 36000, 986000, 968, 1004},
        {true, 150000, 950000, 2150000, 2138000, 36000, 2150000, 2144, 2150},
        {true, 0, 950000, 2150000, 950000, 36000, 986000, 968, 1004},
        {true, 10000, 950000, 2150000, 950000, 20000, 970000, 960, 996},
        {true, 30000, 950000, 2150000, 950000, 30000, 980000, 965, 1001},
        {true, 36000, 950000, 2150000, 950000, 36000, 986000, 968, 1004},
        {true, 150000, 1000000, 1044000, 1000000, 44000, 1044000, 1022, 1058},
        {true, 150000, 1000000, 1044001, 1000000, 36000, 1036000, 1018, 1054},
        // The others: the width plus 8000 kHz, the last one stretched.
        {false, 150000, 950000, 2150000, 950000, 150000, 1108000, 950, 1108},
        {false, 150000, 950000, 2150000, 1850000, 150000, 2008000, 1850, 2008},
        {false, 150000, 950000, 2150000, 2000000, 150000, 2150000, 2000, 2150},
        {false, 150000, 950000, 1127999, 950000, 150000, 1127999, 950, 1128},
        {false, 150000, 950000, 1128000, 950000, 150000, 1108000, 950, 1108},
        {false, 10000, 950000, 2150000, 950000, 20000, 978000, 950, 978},
        {false, 0, 950500, 1500500, 950500, 550000, 1500500, 950, 1501},
        {false, 600000, 950500, 1500500, 950500, 550000, 1500500, 950, 1501},
    };
    for (const Case &c : cases) {
        const ScanPass pass = {0, 0, c.passStart, c.passEnd, 'H'};
        const uint32_t width = hife_slice_width(pass, c.sliceKhz, c.avl);
        EXPECT_EQ(width, c.width) << c.avl << " " << c.sliceKhz << " " << c.passEnd;
        // Takes the width just computed, as hife_run does, so each case checks both functions
        // together.
        const HifeSlice slice = hife_slice(pass, c.t, width, c.avl, 1000, 45000);
        EXPECT_EQ(slice.endKhz, c.end) << c.avl << " " << c.t;
        EXPECT_EQ(slice.request.startMhz, c.startMhz) << c.avl << " " << c.t;
        EXPECT_EQ(slice.request.endMhz, c.endMhz) << c.avl << " " << c.t;
        EXPECT_EQ(slice.request.minRate, 1000u);
        EXPECT_EQ(slice.request.maxRate, 45000u);
        EXPECT_EQ(slice.request.reserved, 0u);
    }
}

TEST_F(HifeScan, ResultWindowAcceptanceAndDeliverySystem)
{
    LineCapture capture;
    // The end at 1500500 is not a whole MHz, which makes 1501 the last accepted frequency.
    addPass('V', 1, 0, 950000, 1500500);
    const ScanPass &pass = settings.passes[0];
    const HifeResult table[] = {
        record(949, 27500),                  // below the band
        record(1502, 27500),                 // above the pass
        record(1501, 27500, SYS_DVBS),       // the pass's end, rounded up
        record(1000, 22000, 7),              // not a system the DVB API names here
        record(1100, 499),                   // below half the smallest rate
        record(1200, 500),
        record(1300, 70001),
        record(1000, 22100),                 // the 1000 MHz carrier again
    };
    // With a smallest rate of 1000, 500 is accepted and 499 only logged. Radio frequencies follow
    // from an oscillator of 9750 MHz: 1501 gives 11251000. The last record has the frequency of an
    // accepted one and a rate only 100 away, so it is logged but not stored.
    hife_process_results(pass, table, 8, false);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "JURNAL tp-hife 1501 27500 0 0 5 0 0 7",
                                   "TP 11251000 27500 0 V 1501000 0",
                                   "JURNAL tp-hife 1000 22000 0 0 7 0 0 7",
                                   "TP 10750000 22000 -1 V 1000000 0",
                                   "JURNAL tp-hife 1100 499 0 0 6 0 0 7",
                                   "JURNAL tp-hife 1200 500 0 0 6 0 0 7",
                                   "TP 10950000 500 1 V 1200000 0",
                                   "JURNAL tp-hife 1300 70001 0 0 6 0 0 7",
                                   "JURNAL tp-hife 1000 22100 0 0 6 0 0 7",
                               }));
    EXPECT_EQ(run.foundCount, 3);
    EXPECT_EQ(run.found[0].polarisation, 1u);
}

TEST_F(HifeScan, AvlSkipsWhatAnEarlierSliceDelivered)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 2150000);
    const ScanPass &pass = settings.passes[0];
    run.found[run.foundCount++] = {10800000, 27500, 0, 1};  // IF 1050 MHz
    run.found[run.foundCount++] = {11000000, 1000, 0, 1};   // IF 1250 MHz
    // Both entries were stored in slice 1; with the same number here neither could be reclaimed.
    run.sliceNumber = 2;
    const HifeResult table[] = {
        record(1050, 27500),  // the same carrier: reclaimed at once
        record(1251, 1010),   // 1000 kHz off a narrow one: no duplicate, but reclaimed
        record(1400, 27500),  // new
    };
    // The first record is moved to slice 2 in the exact round and then skipped as a duplicate. The
    // second lies 1000 kHz off, beyond the 500 allowed for a duplicate at rate 1000, but its rate
    // is within two percent, so it is reclaimed. Neither leaves a line.
    hife_process_results(pass, table, 3, true);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "JURNAL tp-hife 1400 27500 0 0 6 0 0 7",
                                   "TP 11150000 27500 1 H 1400000 0",
                               }));
    EXPECT_EQ(run.found[0].slice, 2u);
    EXPECT_EQ(run.found[1].slice, 2u);
    EXPECT_EQ(run.found[2].slice, 2u);
}

TEST_F(HifeScan, ResultTableOfTheCountPolled)
{
    // The read answers with the records copied (the default) or with 0.
    struct Case {
        // polled is the count the poll reports, held the number of records the fake copies.
        int polled, held;
        std::optional<int> returned;
        // The number of TP lines expected, which is how many records were both considered and
        // accepted.
        int used;
        bool read;
    } cases[] = {
        {2, 5, {}, 2, true},       // carriers came in between the poll and the read
        {2, 5, 0, 2, true},
        {4, 4, 2, 2, true},        // and went
        {4, 2, 0, 2, true},        // went, the rest of the table left zeroed
        {3, 3, -EIO, 0, true},     // the read failed
        {0, 0, {}, 0, false},      // nothing found: no read
        {1010, 1010, {}, 1010, true},
        {1010, 1010, 0, 1010, true},
        {1100, 1100, 0, kMaxFound, true},
        {kHifeMaxCarriers, 0, {}, 0, true},
        {kHifeMaxCarriers + 1, 0, {}, 0, false},  // no table a pass can hold: never read
    };
    for (const Case &c : cases) {
        resetScanContext();
        // Assigned in place, so s_fake still points at it; call log and counters start empty for
        // each case.
        fake = FakeHife();
        LineCapture capture;
        nim("Si2166");
        addPass('H', 0, 0, 950000, 2150000);
        // Zero makes the whole pass one slice, so at most one read can occur.
        settings.sliceKhz = 0;
        fake.polled = c.polled;
        // Carriers 1000 kHz apart at rate 1000 are beyond the 500 kHz duplicate limit, so each
        // counts as its own. Even the 1100th, at 2050 MHz, is still inside the pass.
        for (int i = 0; i < c.held; i++)
            fake.table.push_back(record(951 + static_cast<uint32_t>(i), 1000));
        fake.returned = c.returned;
        // The descriptors 3 and 4 are arbitrary numbers: the fake functions ignore them.
        hife_run(3, 4, kFakeDevice);
        EXPECT_EQ(static_cast<int>(capture.tagged("TP").size()), c.used) << c.polled << "/" << c.held;
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "read"), c.read ? 1 : 0) << c.polled;
        // The slice line shows the count from the poll, even when fewer records were read or the
        // read failed.
        EXPECT_EQ(capture.tagged("JURNAL felie")[0].rfind(
                      "JURNAL felie 950000 2150000 stare " + std::to_string(c.polled) + " ms ", 0),
                  0u);
    }
}

TEST_F(HifeScan, AvlRetriesAFailedStartAndRefreshesAQuickLnb)
{
    LineCapture capture;
    nim("AVL62X1 (internal)");
    // Exactly 36000 kHz wide, so the pass is one slice centred on 968 MHz.
    addPass('H', 0, 0, 950000, 986000);
    // The first start fails and the second succeeds, which uses both attempts an AVL62X1 slice
    // has.
    fake.startResults = {-EIO, 0};
    fake.polled = 0;
    hife_run(3, 4, kFakeDevice);
    // The fake LNB set-up returns at once and so counts as quick, which brings the 400 ms pause
    // and the quiet repeat after the successful start only. A count of 0 leads to no read. The
    // closing stop is the one hife_run sends to an AVL62X1 after the sweep.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"lnb H first", "scan 968 1004", "pause 200", "scan 968 1004",
                                                    "pause 400", "lnb H later quiet", "poll", "stop"}));
    std::vector<std::string> lines = capture.lines();
    // Ends the test here if lines are lacking, since the checks below index the vector directly.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "JURNAL hife-rate 1000 45000");
    EXPECT_EQ(lines[1], "PORNIT 1 36000");
    EXPECT_EQ(lines[2].rfind("JURNAL hife-avl pas 36000 lnb-ms ", 0), 0u);
    EXPECT_TRUE(lines[2].ends_with(" dupa-pornire 1")) << lines[2];
    EXPECT_EQ(lines[3], "TRECERE 1 H 0 950000 986000");
    EXPECT_EQ(lines[4], "JURNAL hife-pornire 5");
    EXPECT_EQ(lines[5], "JURNAL hife-reia 968 1004");
    EXPECT_EQ(lines[6].rfind("JURNAL felie 950000 986000 stare 0 ms ", 0), 0u);
    // The repeated start belongs to the same slice, so the number rises only once.
    EXPECT_EQ(run.sliceNumber, 1u);
    EXPECT_EQ(capture.tagged("PROGRES").back(), "PROGRES 100 0");
}

TEST_F(HifeScan, StopWhilePollingStopsTheScanAndEndsThePasses)
{
    LineCapture capture;
    nim("Si2166");
    addPass('H', 0, 0, 950000, 2150000);
    addPass('V', 1, 0, 950000, 2150000);
    // Far more than the three polls made, so the stop request and not a count ends the wait.
    fake.pollsUntilCount = 1000;
    fake.stopAtPoll = 3;
    hife_run(3, 4, kFakeDevice);
    // The third poll raises the request, one more pause follows, and the next round of the loop
    // sends the stop. There is no second stop, as hife_run adds one only for an AVL62X1.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"lnb H first", "scan 950 1108", "poll", "pause 50", "poll",
                                                    "pause 50", "poll", "pause 50", "stop"}));
    EXPECT_EQ(capture.tagged("JURNAL felie")[0].rfind("JURNAL felie 950000 1108000 stare -1 ms ", 0), 0u);
    // The first pass still gets its closing line, while the V pass is never announced.
    EXPECT_EQ(capture.tagged("JURNAL trecere").size(), 1u);
    EXPECT_EQ(capture.tagged("TRECERE").size(), 1u);
    // A stopped sweep must not claim to be complete.
    for (const std::string &line : capture.tagged("PROGRES"))
        EXPECT_NE(line, "PROGRES 100 0");
}
