/*
 * Checks the LNB set-up without hardware: a recording LnbIo turns each request and pause into a
 * short text, and the tests compare the whole sequence with the expected one. The plan is also
 * tested on its own, as a pure function of settings and pass. The fixture installs the recorder
 * and resets g_scan before each test, and afterwards restores the real frontend functions.
 * Expected pauses that a test does not set itself come from the default timing, so changing a
 * default breaks these lists.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lnb-diseqc.h"
#include "test-support.h"

namespace {

using Events = std::vector<std::string>;

// A frontend that records the set-up as text; bursts and messages fail on request.
struct Recorder {
    Events events;
    int burstError = 0;
    int messageError = 0;
    // Counts the pauses to let through first: 0 raises the stop in the next pause, 1 in the one
    // after; a negative value never raises it.
    int pausesBeforeStop = -1;  // raise the stop at this pause
};
// The LnbIo callbacks are plain function pointers without a context argument, so they reach the
// current test's recorder through this pointer.
Recorder *s_recorder;

int recordCommand(int, unsigned long request, unsigned long value)
{
    if (request == FE_SET_TONE)
        s_recorder->events.push_back(value == SEC_TONE_ON ? "tone on" : "tone off");
    else if (request == FE_SET_VOLTAGE)
        s_recorder->events.push_back(value == SEC_VOLTAGE_18 ? "18V" : "13V");
    else if (request == FE_DISEQC_SEND_BURST) {
        s_recorder->events.push_back(value == SEC_MINI_A ? "burst A" : "burst B");
        // Errors are returned negated, and the code under test negates them again for its line, so
        // EIO is printed as a positive number.
        return -s_recorder->burstError;
    } else
        s_recorder->events.push_back("?");
    return 0;
}

int recordMessage(int, dvb_diseqc_master_cmd *command)
{
    std::string text = "diseqc ";
    char hex[3];
    for (int i = 0; i < command->msg_len; i++) {
        snprintf(hex, sizeof hex, "%02x", command->msg[i]);
        text += hex;
    }
    s_recorder->events.push_back(text);
    return -s_recorder->messageError;
}

void recordPause(int32_t ms)
{
    s_recorder->events.push_back("pause " + std::to_string(ms));
    // The decrement happens even on the pause that raises the stop, which leaves the counter at
    // -1, so it fires only once.
    if (s_recorder->pausesBeforeStop >= 0 && s_recorder->pausesBeforeStop-- == 0)
        g_scan.stopRequested = true;
}

// The entries must keep the member order of LnbIo: command, message, pause.
const LnbIo kRecordingIo = {recordCommand, recordMessage, recordPause};

class LnbSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetScanContext();
        s_recorder = &recorder;
        lnb_set_io(&kRecordingIo);
    }
    // Without this, later code would still call into a recorder that is destroyed together with
    // the fixture.
    void TearDown() override { lnb_set_io(nullptr); }

    Events run(const ScanPass &pass, bool first)
    {
        // Cleared on each run so that one test can compare several passes in turn.
        recorder.events.clear();
        // The descriptor number is arbitrary, since the recording functions ignore it.
        setupLnbForPass(3, pass, first);
        return recorder.events;
    }

    Recorder recorder;
    ScanSettings &settings = g_scan.settings;
};

// The first number is the polarisation and the second the band. An even polarisation takes 18 V,
// so H (0) and L (2) share it, while V (1) takes 13 V.
const ScanPass kVerticalLow = {1, 0, 950000, 2150000, 'V'};
const ScanPass kHorizontalHigh = {0, 1, 950000, 2150000, 'H'};
const ScanPass kLeftLow = {2, 0, 950000, 2150000, 'L'};

}  // namespace

TEST(LnbPlanTest, DerivedValues)
{
    resetScanContext();
    ScanSettings &s = g_scan.settings;
    LnbPlan plan = lnb_plan(s, kLeftLow);
    EXPECT_FALSE(plan.committed || plan.uncommitted || plan.toneBurst);
    EXPECT_EQ(plan.voltage, SEC_VOLTAGE_18);
    EXPECT_EQ(plan.commandCount, 0u);
    EXPECT_EQ(lnb_plan(s, kVerticalLow).voltage, SEC_VOLTAGE_13);

    s.diseqcPort = 1;
    // 0xF0 with port 1 shifted left by 2 gives 0xF4. The horizontal high pass adds 2 for the
    // polarisation and 1 for the band, which makes 0xF7.
    EXPECT_EQ(lnb_plan(s, kVerticalLow).committedByte, 0xF4);
    EXPECT_EQ(lnb_plan(s, kHorizontalHigh).committedByte, 0xF7);
    s.diseqcPort = -1;
    s.diseqcCommitted = 240;
    EXPECT_EQ(lnb_plan(s, kHorizontalHigh).committedByte, 0xF0);

    // The raw committed byte from above stays set, so the base count is 1, or 2 with the
    // uncommitted kind, doubled per repeat. The gaps around 54 ms test the clamp: 57 gives (57 -
    // 54) / 2 = 1, while 50 and 0 both end at 0.
    struct Case {
        bool uncommitted;
        uint32_t repeats;
        uint32_t between;
        uint32_t count;
        uint32_t pairPause;
    } cases[] = {
        {false, 0, 120, 1, 120}, {false, 3, 120, 8, 33}, {true, 0, 120, 2, 120}, {true, 1, 120, 4, 33},
        {true, 3, 120, 16, 33},  {true, 1, 50, 4, 0},    {true, 1, 57, 4, 1},    {true, 1, 0, 4, 0},
    };
    for (const Case &c : cases) {
        s.diseqcUncommitted = c.uncommitted ? 0xF1 : -1;
        s.diseqcRepeats = c.repeats;
        s.timing.pauseMs[kPauseBetweenCommands] = c.between;
        plan = lnb_plan(s, kVerticalLow);
        EXPECT_EQ(plan.commandCount, c.count);
        EXPECT_EQ(plan.pairPauseMs, c.pairPause) << c.between;
    }

    // The last row has no committed command, so the uncommitted one leads although the order would
    // put it second.
    struct OrderCase {
        int order;
        bool committed;
        bool first, last, uncommittedLeads;
    } orders[] = {
        {kOrderCT, true, false, true, false},  {kOrderTC, true, true, false, false},
        {kOrderCUT, true, false, true, false}, {kOrderTCU, true, true, false, false},
        {kOrderUCT, true, false, true, true},  {kOrderTUC, true, true, false, true},
        {kOrderCT, false, false, true, true},
    };
    s.diseqcUncommitted = 0xF1;
    // 0 is a valid burst, A; only a negative value means none.
    s.toneBurst = 0;
    for (const OrderCase &c : orders) {
        s.diseqcOrder = c.order;
        s.diseqcCommitted = c.committed ? 240 : -1;
        plan = lnb_plan(s, kVerticalLow);
        EXPECT_EQ(plan.burstFirst, c.first) << c.order;
        EXPECT_EQ(plan.burstLast, c.last) << c.order;
        EXPECT_EQ(plan.uncommittedLeads, c.uncommittedLeads) << c.order;
    }
}

TEST_F(LnbSetup, WithoutSwitchesOnlyVoltageAndTone)
{
    LineCapture capture;
    EXPECT_EQ(run(kHorizontalHigh, true), (Events{"tone off", "18V", "tone on", "pause 150"}));
    EXPECT_EQ(run(kVerticalLow, false), (Events{"tone off", "13V", "tone off", "pause 150"}));
    settings.timing.pauseMs[kPauseAfterToneOff] = 30;  // only with a switch
    EXPECT_EQ(run(kVerticalLow, true), (Events{"tone off", "13V", "tone off", "pause 150"}));
    // Voltage and tone requests are not reported, so a set-up without switches leaves no lines.
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LnbSetup, ToneBurstAlone)
{
    LineCapture capture;
    settings.toneBurst = 0;
    // A burst alone gets the long first-pass pause of 200 but no reset or power on. The later pass
    // below waits only 20.
    EXPECT_EQ(run(kVerticalLow, true),
              (Events{"tone off", "13V", "pause 200", "burst A", "pause 50", "tone off", "pause 150"}));
    settings.timing.pauseMs[kPauseAfterToneOff] = 30;
    settings.toneBurst = 1;
    EXPECT_EQ(run(kHorizontalHigh, false),
              (Events{"tone off", "pause 30", "18V", "pause 20", "burst B", "pause 50", "tone on", "pause 150"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"JURNAL toneburst A 0", "JURNAL toneburst B 0"}));
}

TEST_F(LnbSetup, CommittedPortOnFirstAndLaterPasses)
{
    LineCapture capture;
    settings.diseqcPort = 1;
    // Only the first pass carries the reset and power-on messages, each with its own pause, ahead
    // of the port command.
    EXPECT_EQ(run(kVerticalLow, true),
              (Events{"tone off", "13V", "pause 200", "diseqc e00000", "pause 50", "diseqc e00003", "pause 150",
                      "diseqc e01038f4", "pause 50", "tone off", "pause 150"}));
    EXPECT_EQ(run(kHorizontalHigh, false),
              (Events{"tone off", "18V", "pause 20", "diseqc e01038f7", "pause 50", "tone on", "pause 150"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"JURNAL diseqc e00000 0", "JURNAL diseqc e00003 0",
                                                         "JURNAL diseqc e01038f4 0", "JURNAL diseqc e01038f7 0"}));
}

TEST_F(LnbSetup, RawCommittedByteOnEveryPass)
{
    settings.diseqcCommitted = 240;
    for (const ScanPass &pass : {kVerticalLow, kHorizontalHigh, kLeftLow}) {
        Events events = run(pass, false);
        // Index 3 is the first message: tone, voltage and the pause after the voltage come before
        // it. It must be the same for every polarisation and band.
        EXPECT_EQ(events[3], "diseqc e01038f0");
    }
}

TEST_F(LnbSetup, RepeatedPairs)
{
    settings.diseqcPort = 0;
    settings.diseqcUncommitted = 0xF2;
    settings.diseqcRepeats = 1;
    // One repeat makes two pairs, 2 << 1 = 4 messages. The 120 ms gap shrinks to 33 around each
    // second message, the second pair is framed 0xE1, and the run ends with the normal pause of
    // 50.
    EXPECT_EQ(run(kVerticalLow, false),
              (Events{"tone off", "13V", "pause 20", "diseqc e01038f0", "pause 33", "diseqc e01039f2", "pause 33",
                      "diseqc e11038f0", "pause 33", "diseqc e11039f2", "pause 50", "tone off", "pause 150"}));
    settings.diseqcRepeats = 0;
    EXPECT_EQ(run(kVerticalLow, false), (Events{"tone off", "13V", "pause 20", "diseqc e01038f0", "pause 120",
                                                "diseqc e01039f2", "pause 50", "tone off", "pause 150"}));
    // Leading with the uncommitted kind swaps the messages inside each pair; framing and pauses
    // stay the same.
    settings.diseqcOrder = kOrderUCT;
    settings.diseqcRepeats = 1;
    EXPECT_EQ(run(kVerticalLow, false),
              (Events{"tone off", "13V", "pause 20", "diseqc e01039f2", "pause 33", "diseqc e01038f0", "pause 33",
                      "diseqc e11039f2", "pause 33", "diseqc e11038f0", "pause 50", "tone off", "pause 150"}));
}

TEST_F(LnbSetup, UncommittedRepeatsAlone)
{
    settings.diseqcUncommitted = 0xF5;
    settings.diseqcRepeats = 2;
    // A single kind repeats 1 << 2 = 4 times and keeps the full gap of 120, since the shortened
    // pause applies only to pairs.
    EXPECT_EQ(run(kVerticalLow, false),
              (Events{"tone off", "13V", "pause 20", "diseqc e01039f5", "pause 120", "diseqc e11039f5", "pause 120",
                      "diseqc e11039f5", "pause 120", "diseqc e11039f5", "pause 50", "tone off", "pause 150"}));
}

TEST_F(LnbSetup, OrderWithOnlyCommittedActsLikeCommittedFirst)
{
    settings.diseqcPort = 2;
    settings.toneBurst = 1;
    settings.diseqcOrder = kOrderUCT;
    Events uct = run(kVerticalLow, false);
    settings.diseqcOrder = kOrderCT;
    // With no uncommitted command to place, both orders come down to the committed command
    // followed by the burst. Port 2 gives 0xF0 | 2 << 2 = 0xF8.
    EXPECT_EQ(uct, run(kVerticalLow, false));
    EXPECT_EQ(uct, (Events{"tone off", "13V", "pause 20", "diseqc e01038f8", "pause 50", "burst B", "pause 50",
                           "tone off", "pause 150"}));
}

TEST_F(LnbSetup, DoubleSequenceWithBurstFirst)
{
    settings.diseqcPort = 0;
    settings.toneBurst = 0;
    settings.diseqcOrder = kOrderTC;
    settings.diseqcDouble = true;
    // The burst and the command run twice with 70 ms between the runs, while reset and power on
    // are sent once, ahead of both.
    EXPECT_EQ(run(kHorizontalHigh, true),
              (Events{"tone off", "18V", "pause 200", "diseqc e00000", "pause 50", "diseqc e00003", "pause 150",
                      "burst A", "pause 50", "diseqc e01038f3", "pause 50", "pause 70", "burst A", "pause 50",
                      "diseqc e01038f3", "pause 50", "tone on", "pause 150"}));
}

TEST_F(LnbSetup, QuietSetUpReportsOnlyFailures)
{
    LineCapture capture;
    settings.diseqcPort = 0;
    settings.toneBurst = 1;
    g_scan.run.quietLnb = true;
    run(kVerticalLow, false);
    EXPECT_TRUE(capture.lines().empty());
    recorder.burstError = EIO;
    recorder.messageError = ETIMEDOUT;
    // Both errors are set for this run, so each request fails once and each must produce exactly
    // one line in spite of quiet mode.
    Events events = run(kVerticalLow, false);
    // A failure changes nothing in the sequence.
    EXPECT_EQ(events, (Events{"tone off", "13V", "pause 20", "diseqc e01038f0", "pause 50", "burst B", "pause 50",
                              "tone off", "pause 150"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"JURNAL diseqc e01038f0 " + std::to_string(ETIMEDOUT),
                                                         "JURNAL toneburst B " + std::to_string(EIO)}));
}

TEST_F(LnbSetup, StopCutsTheCommandsButNotTheFinalTone)
{
    settings.diseqcPort = 0;
    settings.diseqcUncommitted = 0xF0;
    settings.diseqcRepeats = 1;
    settings.toneBurst = 0;
    settings.diseqcDouble = true;
    recorder.pausesBeforeStop = 1;  // raised in the pause after the first command
    // The first pause (20) passes and the second (33) raises the stop. The rest of the pair, the
    // repeat, the burst and the second run are all dropped.
    EXPECT_EQ(run(kHorizontalHigh, false),
              (Events{"tone off", "18V", "pause 20", "diseqc e01038f3", "pause 33", "tone on", "pause 150"}));

    // Reset and power on are not sent once stopped; their pauses still pass.
    resetScanContext();
    settings.diseqcPort = 0;
    // Raised before the set-up starts, so even the first message is held back. The pauses 200, 50
    // and 150 belong to power-up, reset and power on.
    g_scan.stopRequested = true;
    EXPECT_EQ(run(kHorizontalHigh, true),
              (Events{"tone off", "18V", "pause 200", "pause 50", "pause 150", "tone on", "pause 150"}));
}
