/*
 * Checks the library mode without a tuner, by swapping the library for a table of recording
 * lambdas. The record tests compare whole structures word by word. The callback tests deliver
 * events by hand and read the printed lines, while the run tests call library_run and check the
 * order of library calls, the slices requested and the output. The fixture, the code under test
 * and the fake meet in globals, g_scan and s_library, so SetUp has to prepare both before a test
 * body runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library-scan.h"
#include "slices.h"
#include "test-support.h"

namespace {

// Turns a record into 32-bit words so that reserved fields and padding bytes are compared as well.
// size has to be a multiple of four: the vector's length is rounded down, but the copy takes all
// of size.
std::vector<uint32_t> words(const void *record, size_t size)
{
    std::vector<uint32_t> out(size / sizeof(uint32_t));
    memcpy(out.data(), record, size);
    return out;
}

// sps is in symbols per second. The 1 in other[0] shows up only in the raw line, whose last word
// becomes 0c010000 for the default quality of 12.
LibraryTransponder transponder(uint32_t rf, uint32_t sps, uint32_t polarisation, uint8_t quality = 12)
{
    LibraryTransponder t = {};
    t.frequencyKhz = rf;
    t.symbolRate = sps;
    t.polarisation = polarisation;
    t.quality = quality;
    t.other[0] = 1;
    return t;
}

// Adds the second level of pointer that the callback expects.
void deliver(uint32_t event, void *data)
{
    void *pointer = data;
    onLibraryScanEvent(0, event, &pointer);
}

// A tuner library that records its calls; one entry point may fail, and the
// blind scan delivers a set list of events from the caller's thread.
struct FakeLibrary {
    std::vector<std::string> calls;
    // The start of the call text that shall fail; empty lets every call succeed.
    std::string failing;
    int32_t status = -7;
    std::vector<LibraryScanRequest> requests;
    std::vector<LibraryTransponder> found;  // delivered in the first slice
    LibraryLnbConfig lnb = {};
};
// The table's lambdas capture nothing, since they have to become plain function pointers, so they
// reach the current test's fake through this pointer.
FakeLibrary *s_library;

// Notes the call before choosing its result, so a failing step still appears in the list. The
// match is on the beginning, so "power" catches "power 1". An empty text would match every call,
// hence the second condition.
int32_t record(const std::string &call)
{
    s_library->calls.push_back(call);
    return call.rfind(s_library->failing, 0) == 0 && !s_library->failing.empty() ? s_library->status : 0;
}

// The entries are matched to the members of TunerLibrary by position, so their order matters.
const TunerLibrary kFakeLibrary = {
    nullptr,
    [] { return record("init"); },
    [] { return record("deinit"); },
    [](uint32_t tuner) { return record("open " + std::to_string(tuner)); },
    [](uint32_t tuner) { return record("close " + std::to_string(tuner)); },
    [](uint32_t, LibraryTunerAttributes *) { return record("attr"); },
    [](uint32_t, LibrarySatelliteAttributes *) { return record("sat"); },
    [](uint32_t, LibraryLnbConfig *lnb) {
        // Copied because the record is a local variable of library_run and is gone when the test
        // looks at it.
        s_library->lnb = *lnb;
        return record("lnb");
    },
    [](uint32_t, uint32_t on) { return record("power " + std::to_string(on)); },
    [](uint32_t, LibraryScanRequest *request) {
        FakeLibrary &f = *s_library;
        f.requests.push_back(*request);
        uint32_t status = 2;
        void *data = &status;
        request->callback(0, kLibraryEventStatus, &data);
        // The request has already been stored, so a size of 1 means the first slice of the run,
        // not of each pass.
        if (f.requests.size() == 1) {
            for (LibraryTransponder &t : f.found) {
                data = &t;
                request->callback(0, kLibraryEventTransponder, &data);
            }
        }
        return record("scan");
    },
};

class LibraryScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_scan outlives each test; passes, finds or a stop request left from an earlier one
        // would change the next.
        resetScanContext();
        s_library = &library;
        TunerLine line = {2, 0xC8, 0xC4, "AV2018"};
        g_scan.mode.boardProfile = board_match_profile(0, line);
        // library_run dereferences the profile unchecked, and a fatal failure here keeps the test
        // body from running.
        ASSERT_NE(g_scan.mode.boardProfile, nullptr);
    }

    // Appends to the shared settings. The letter comes first here but last in the stored pass.
    void addPass(char letter, uint32_t polarisation, uint32_t band, uint32_t start, uint32_t end)
    {
        settings.passes[settings.passCount++] = {polarisation, band, start, end, letter};
    }

    FakeLibrary library;
    ScanSettings &settings = g_scan.settings;
    RunState &run = g_scan.run;
};

}  // namespace

TEST(LibraryRecords, FilledFromProfileAndOscillators)
{
    TunerLine line = {2, 0xC8, 0xC4, "AV2018"};
    LibraryTunerAttributes first = library_tuner_attributes(*board_match_profile(0, line));
    EXPECT_EQ(words(&first, sizeof first), (std::vector<uint32_t>{2, 0x1D, 0xC4, 0x11C, 0xC8, 3, 2, 0x22}));
    line.procValue = 1;
    LibraryTunerAttributes second = library_tuner_attributes(*board_match_profile(1, line));
    // Against the first profile only the last two words differ: 1 instead of 2, and 0x1D instead
    // of 0x22.
    EXPECT_EQ(words(&second, sizeof second), (std::vector<uint32_t>{2, 0x1D, 0xC4, 0x11C, 0xC8, 3, 1, 0x1D}));
    // Only the low byte of the third column's number reaches the library.
    BoardProfile wide = *board_match_profile(1, line);
    wide.procValue = 0x1234;
    LibraryTunerAttributes low = library_tuner_attributes(wide);
    EXPECT_EQ(words(&low, sizeof low)[6], 0x34u);

    LibrarySatelliteAttributes satellite = library_satellite_attributes();
    EXPECT_EQ(words(&satellite, sizeof satellite), (std::vector<uint32_t>{24000, 0x01900028, 0, 0, 0, 0, 0, 0, 1, 0}));

    // Equal oscillators clear the first word. The fifth depends on the low oscillator alone: 5150
    // MHz stays below the limit, while 7500 lies exactly on it and counts.
    struct Case {
        uint32_t low, high;
        std::vector<uint32_t> expected;
    } cases[] = {
        {9750, 10600, {1, 9750, 10600, 0, 1, 0, 0, 0}},
        {9750, 9750, {0, 9750, 9750, 0, 1, 0, 0, 0}},
        {5150, 5750, {1, 5150, 5750, 0, 0, 0, 0, 0}},
        {7500, 7500, {0, 7500, 7500, 0, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        ScanSettings s;
        s.loLowMhz = c.low;
        s.loHighMhz = c.high;
        LibraryLnbConfig lnb = library_lnb_config(s);
        EXPECT_EQ(words(&lnb, sizeof lnb), c.expected) << c.low << "/" << c.high;
    }
}

TEST_F(LibraryScan, CallbackEvents)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 2150000);
    run.progressTotal = passes_width_khz(settings);  // as library_run sets it
    // 150000 out of the pass's 1200000 is 12.5 %, which is printed as 12.
    run.sliceWork = 150000;

    // Neither a null argument nor a pointer to null may print anything; the expected lines below
    // begin with the progress event.
    onLibraryScanEvent(0, kLibraryEventStatus, nullptr);
    void *none = nullptr;
    onLibraryScanEvent(0, kLibraryEventTransponder, &none);
    uint32_t status = 4;
    deliver(kLibraryEventStatus, &status);
    EXPECT_EQ(run.libraryScanStatus, 4u);
    uint16_t percent = 150;  // a whole slice, not more
    deliver(kLibraryEventProgress, &percent);
    // An event number outside the enum is ignored, even with valid data.
    deliver(7, &status);

    LibraryTransponder found = transponder(10744000, 22000000, 0);
    deliver(kLibraryEventTransponder, &found);
    // 1000 kHz away, and its rate is cut to the same 22000, so only the raw line appears.
    LibraryTransponder again = transponder(10745000, 22000999, 0);  // a duplicate
    deliver(kLibraryEventTransponder, &again);
    // One symbol per second below the lower limit: logged raw, then rejected.
    LibraryTransponder slow = transponder(11000000, 499999, 0, 9);
    deliver(kLibraryEventTransponder, &slow);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "PROGRES 12 0",
                                   "JURNAL tp-brut c0f0a300 80b14f01 00000000 0c010000",
                                   "TP 10744000 22000 -1 H 994000 12",
                                   "JURNAL tp-brut a8f4a300 67b54f01 00000000 0c010000",
                                   "JURNAL tp-brut c0d8a700 1fa10700 00000000 09010000",
                                   "JURNAL tp-respins 11000000 499999 0",
                               }));
    EXPECT_EQ(run.foundCount, 1);
}

TEST_F(LibraryScan, TransponderBoundsAndIntermediateFrequency)
{
    addPass('V', 1, 1, 950000, 2150000);
    // Values on a limit are accepted and those one step outside are rejected. The pass in band 1
    // is measured from 10600 MHz, so 11000000 gives 400000 and 30000000 gives 19400000.
    struct Case {
        uint32_t rf, sps, polarisation;
        std::string line;  // after the tp-brut line
    } cases[] = {
        {11000000, 500000, 1, "TP 11000000 500 -1 V 400000 12"},
        {11000000, 70000999, 2, "TP 11000000 70000 -1 L 400000 12"},
        {11000000, 70001000, 1, "JURNAL tp-respins 11000000 70001000 1"},
        {11000000, 27500000, 4, "JURNAL tp-respins 11000000 27500000 4"},
        {999999, 27500000, 1, "JURNAL tp-respins 999999 27500000 1"},
        {30000001, 27500000, 1, "JURNAL tp-respins 30000001 27500000 1"},
        {30000000, 27500000, 3, "TP 30000000 27500 -1 R 19400000 12"},
        // On the wrong side of the pass's oscillator: stored, shown with IF 0.
        {10600000, 27500000, 1, "TP 10600000 27500 -1 V 0 12"},
        {5000000, 27500000, 0, "TP 5000000 27500 -1 H 0 12"},
    };
    for (const Case &c : cases) {
        // Empties the list so that no row can be taken for a duplicate of an earlier one.
        run.foundCount = 0;
        LineCapture capture;
        LibraryTransponder t = transponder(c.rf, c.sps, c.polarisation);
        deliver(kLibraryEventTransponder, &t);
        std::vector<std::string> lines = capture.lines();
        // Each row gives the raw line and exactly one verdict, either TP or tp-respins.
        ASSERT_EQ(lines.size(), 2u) << c.rf;
        EXPECT_EQ(lines[0].rfind("JURNAL tp-brut ", 0), 0u);
        EXPECT_EQ(lines[1], c.line);
    }
    // A full list takes no more, without a word.
    run.foundCount = kMaxFound;
    LineCapture capture;
    LibraryTransponder t = transponder(12000000, 27500000, 1);
    deliver(kLibraryEventTransponder, &t);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(run.foundCount, kMaxFound);
}

TEST_F(LibraryScan, SetUpSlicesAndRelease)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 1400000);
    addPass('R', 3, 1, 1000000, 1100000);
    // Asks for a DiSEqC port only to bring out the "nesuportat" line; the list of calls shows that
    // nothing extra goes to the library.
    settings.diseqcPort = 1;
    settings.loLowMhz = settings.loHighMhz = 9750;
    library.found = {transponder(10744000, 22000000, 0)};
    ASSERT_TRUE(library_run(kFakeLibrary));
    EXPECT_EQ(library.calls, (std::vector<std::string>{"init", "open 0", "attr", "sat", "lnb", "power 1", "scan",
                                                       "scan", "scan", "scan", "close 0", "deinit"}));
    EXPECT_EQ(library.lnb.twoOscillators, 0u);
    ASSERT_EQ(library.requests.size(), 4u);
    // Starts lie 150000 apart while ends reach 8000 further, so neighbours overlap. The third
    // slice is cut at the pass's end, and the second pass fits into a single slice.
    const uint32_t expected[][6] = {{1, 0, 0, 950000, 1108000},
                                    {1, 0, 0, 1100000, 1258000},
                                    {1, 0, 0, 1250000, 1400000},
                                    {1, 3, 1, 1000000, 1100000}};
    for (size_t i = 0; i < 4; i++) {
        // Only the six leading words are compared this way, because the callback after them has
        // the machine's pointer size and is checked on its own.
        EXPECT_EQ(words(&library.requests[i], 6 * sizeof(uint32_t)),
                  std::vector<uint32_t>(expected[i], expected[i] + 6))
            << i;
        EXPECT_EQ(library.requests[i].callback, onLibraryScanEvent);
    }
    std::vector<std::string> lines = capture.without("PROGRES");
    // Three lines of set-up, seven for the first pass with its transponder and three slices, and
    // three for the second.
    ASSERT_EQ(lines.size(), 13u);
    // Lines ending in a measured time are compared only up to the number.
    EXPECT_EQ(lines[0].rfind("JURNAL pornire-tuner-ms ", 0), 0u);
    EXPECT_EQ(lines[1], "JURNAL diseqc nesuportat-biblioteca");
    // The total is the sum of both widths, 450000 and 100000.
    EXPECT_EQ(lines[2], "PORNIT 2 550000");
    EXPECT_EQ(lines[3], "TRECERE 1 H 0 950000 1400000");
    EXPECT_EQ(lines[4], "JURNAL tp-brut c0f0a300 80b14f01 00000000 0c010000");
    EXPECT_EQ(lines[5], "TP 10744000 22000 -1 H 994000 12");
    EXPECT_EQ(lines[6].rfind("JURNAL felie 950000 1108000 stare 2 ms ", 0), 0u);
    EXPECT_EQ(lines[7].rfind("JURNAL felie 1100000 1258000 stare 2 ms ", 0), 0u);
    EXPECT_EQ(lines[8].rfind("JURNAL felie 1250000 1400000 stare 2 ms ", 0), 0u);
    EXPECT_EQ(lines[9].rfind("JURNAL trecere 1 ms ", 0), 0u);
    EXPECT_TRUE(lines[9].ends_with(" gasite 1"));
    EXPECT_EQ(lines[10], "TRECERE 2 R 1 1000000 1100000");
    EXPECT_EQ(capture.tagged("PROGRES").back(), "PROGRES 100 1");
}

TEST_F(LibraryScan, FailedSetUpIsUndone)
{
    // Each list ends with the undoing of what had succeeded: nothing after a failed init, deinit
    // alone after a failed open, and close before deinit from then on.
    struct Case {
        const char *failing, *line;
        std::vector<std::string> calls;
    } cases[] = {
        {"init", "EROARE -7 init", {"init"}},
        {"open", "EROARE -7 deschidere", {"init", "open 0", "deinit"}},
        {"attr", "EROARE -7 atribute", {"init", "open 0", "attr", "close 0", "deinit"}},
        {"sat", "EROARE -7 atribute-satelit", {"init", "open 0", "attr", "sat", "close 0", "deinit"}},
        {"lnb", "EROARE -7 lnb", {"init", "open 0", "attr", "sat", "lnb", "close 0", "deinit"}},
        {"power", "EROARE -7 alimentare-lnb", {"init", "open 0", "attr", "sat", "lnb", "power 1", "close 0", "deinit"}},
    };
    for (const Case &c : cases) {
        // Assigned in place, so s_library still points at the right object while the calls of the
        // previous row disappear.
        library = FakeLibrary();
        library.failing = c.failing;
        LineCapture capture;
        // The passes pile up from row to row, which does no harm because no row gets as far as
        // scanning them.
        addPass('H', 0, 0, 950000, 2150000);
        EXPECT_FALSE(library_run(kFakeLibrary)) << c.failing;
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(library.calls, c.calls);
    }
}

TEST_F(LibraryScan, StopIsNoticedBetweenSlices)
{
    LineCapture capture;
    addPass('H', 0, 0, 950000, 2150000);
    addPass('V', 1, 0, 950000, 2150000);
    // A copy of the fake table with one entry replaced. The stop is raised inside the first
    // library call, which still runs to its end and delivers its events.
    static const TunerLibrary stopping = [] {
        TunerLibrary l = kFakeLibrary;
        l.blindScanProcess = [](uint32_t tuner, LibraryScanRequest *request) {
            g_scan.stopRequested = true;
            return kFakeLibrary.blindScanProcess(tuner, request);
        };
        return l;
    }();
    // A stop is not a failure: the run returns true and still releases the tuner.
    ASSERT_TRUE(library_run(stopping));
    EXPECT_EQ(library.requests.size(), 1u);
    EXPECT_EQ(capture.tagged("JURNAL felie").size(), 1u);
    // The interrupted pass still writes its closing line, and the second pass never starts.
    EXPECT_EQ(capture.tagged("JURNAL trecere").size(), 1u);
    EXPECT_EQ(library.calls.back(), "deinit");
    // A stopped scan must not claim to be complete, so no progress line may show 100.
    for (const std::string &line : capture.tagged("PROGRES"))
        EXPECT_NE(line.rfind("PROGRES 100 ", 0), 0u);
}
