// The DVB stand-in's model without interposition: description parsing, the
// dish, lock decisions, the DiSEqC bus, the frontend's requests with a fake
// clock, and virtual time with real threads.

#include "dish.h"
#include "frontend-model.h"
#include "hife-model.h"
#include "sim-clock.h"
#include "sim-config.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

using namespace dvbsim;

namespace {

// A parse failure is recorded with the parser's message but does not stop the test; the caller
// then works with whatever was filled in before the bad line.
SimConfig parse(const char *text)
{
    SimConfig cfg;
    std::string err;
    EXPECT_TRUE(config_parse(text, &cfg, &err)) << err;
    return cfg;
}

// Environment for the model with a clock that stands still unless the model sleeps or a test adds
// to now. Time limits can therefore be checked to the microsecond, and log lines are kept for
// comparison.
class FakeEnv : public SimEnv {
public:
    // Microseconds, like every time handed to the model. Tests move it directly to let time pass
    // without counting it in slept.
    int64_t now = 1000000;
    int64_t slept = 0;
    // Set in place of a real endless sleep, so a test can observe a hang and still go on.
    bool slept_forever = false;
    std::vector<std::string> lines;

    int64_t now_us() override { return now; }
    void sleep_us(int64_t us) override
    {
        // The sentinel must be caught before the addition below, which would otherwise throw the
        // clock far out of range. Returning at once means the model carries on after a hang.
        if (us == never) {
            slept_forever = true;
            return;
        }
        now += us;
        slept += us;
    }
    void log(const char *format, ...) override
    {
        // Lines longer than 511 characters are cut, so an expected line must stay below that.
        char buf[512];
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        lines.push_back(buf);
    }
    // Gives an empty string when nothing has been logged, so a comparison fails normally instead
    // of reading past an empty vector.
    std::string last() const { return lines.empty() ? "" : lines.back(); }
};

// A frontend on a description, with helpers that send requests like a program.
struct Rig {
    // Declared before dev because the constructor fills it first and then passes its address to
    // frontend_init.
    SimConfig cfg;
    FrontendDevice dev;
    FakeEnv env;

    // The description has to contain a frontend 0, since that is the one the rig drives.
    explicit Rig(const char *text) : cfg(parse(text)) { frontend_init(&dev, &cfg, cfg.frontend(0)); }

    // By default the caller is a non-blocking writer. Tests pass O_RDONLY to check permissions and
    // plain O_RDWR to get a blocking event read.
    int request(unsigned long req, void *arg, int flags = O_RDWR | O_NONBLOCK)
    {
        return frontend_ioctl(&dev, &env, req, arg, flags);
    }
    // Tone, voltage and burst requests carry their value in the argument itself rather than behind
    // a pointer, hence the cast.
    int value(unsigned long req, unsigned long v) { return request(req, reinterpret_cast<void *>(v)); }
    // The zeroed msg_len serves as the write index and ends as the length. The kernel structure
    // holds six bytes, so pass no more than that.
    int diseqc(std::initializer_list<uint8_t> bytes)
    {
        dvb_diseqc_master_cmd cmd = {};
        for (uint8_t b : bytes)
            cmd.msg[cmd.msg_len++] = b;
        return request(FE_DISEQC_SEND_MASTER_CMD, &cmd);
    }
    // Takes the rate in kS/s and the property wants symbols per second, so 22000 becomes 22000000.
    // The clear comes first to drop settings of an earlier tune, and DTV_TUNE comes last because
    // it acts on the values set before it.
    int tune(uint32_t if_khz, uint32_t sr_ksps, uint32_t sys = SYS_DVBS2)
    {
        dtv_property props[] = {
            { .cmd = DTV_CLEAR },
            { .cmd = DTV_DELIVERY_SYSTEM, .u = { .data = sys } },
            { .cmd = DTV_FREQUENCY, .u = { .data = if_khz } },
            { .cmd = DTV_SYMBOL_RATE, .u = { .data = sr_ksps * 1000 } },
            { .cmd = DTV_TUNE },
        };
        dtv_properties list = { .num = static_cast<__u32>(std::size(props)), .props = props };
        return request(FE_SET_PROPERTY, &list);
    }
    // Asking for the status also brings the model up to the fake clock, which is why a "locked"
    // line can be the last log entry right after this call.
    unsigned status()
    {
        fe_status_t s = fe_status_t(0);
        EXPECT_EQ(request(FE_READ_STATUS, &s), 0);
        return s;
    }
    // Drains the queue until the first non-zero answer, which has to be "nothing waiting". An
    // overflow would end the loop too and fail the check, so a test expecting one must fetch it
    // first. The default non-blocking flag keeps the final call from sleeping.
    std::vector<unsigned> events()
    {
        std::vector<unsigned> out;
        dvb_frontend_event ev;
        int r;
        while ((r = request(FE_GET_EVENT, &ev)) == 0)
            out.push_back(ev.status);
        EXPECT_EQ(r, -EWOULDBLOCK);
        return out;
    }
    // Sets voltage and tone, then lets 200 ms pass. That covers both the 100 ms a switch needs
    // after power-up and the quiet time the bus needs after a change.
    void power(int voltage, bool tone)
    {
        value(FE_SET_VOLTAGE, unsigned(voltage));
        value(FE_SET_TONE, tone ? SEC_TONE_ON : SEC_TONE_OFF);
        env.now += 200000;
    }
};

// With the 9750 MHz oscillator the first two carriers arrive at 1612000 and 994000 kHz, the
// frequencies used by the frontend tests. The third needs the tone: 12603000 - 10600000 = 2003000.
const char *ku_dish = R"(
frontend 0 name="DVB S2 Tuner"
lnb lo=9750,10600
tp 11362000 H 22000 DVBS2 snr=12.5
tp 10744000 V 27500 DVBS snr=9
tp 12603000 H 2000 snr=8
)";

// The status is compared for equality with this set, so a stray FE_TIMEDOUT next to the lock bits
// would fail a test.
constexpr unsigned locked = FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;

} // namespace

TEST(DvbSimConfig, ReadsEveryDirective)
{
    // One description touches many directives at once, so the order of lines matters: a tp line
    // belongs to the satellite line above it, and a satellite line starts from the lnb values
    // given before it.
    SimConfig cfg = parse(R"(
# comment line
frontend 0 name="DVB S2 Tuner" api=5.8 multistream=1 srmin=2000000
frontend 3 type=qam
hife
lnb lo=5150 drift=-250
satellite intelsat burst=B   # trailing comment
tp 3840000 r 27500 DVBS snr=10.25 need=6
satellite astra committed=2 uncommitted=5 lo=9750,10600
tp 11362000 H 22000
demod sr_tol=5 capture_max=5000 jitter=10 seed=7 xpd=20.5
bus gap_ms=20 byte_us=15000
fail FE_SET_PROPERTY EIO from=3 count=2 fe=0
hang FE_READ_STATUS from=9
delay FE_SET_TONE 40
deny /proc/stb/parameters/tuner_used w EROFS
)");
    // ASSERT is used for the sizes because the lines below index into the vectors and would read
    // out of bounds if an entry were missing.
    ASSERT_EQ(cfg.frontends.size(), 2u);
    const FrontendConfig &fe = *cfg.frontend(0);
    EXPECT_EQ(fe.name, "DVB S2 Tuner");
    // The major version goes in the high byte and the minor in the low one, so 5.8 is 0x0508.
    EXPECT_EQ(fe.api, 0x0508u);
    EXPECT_EQ(fe.srmin, 2000000u);
    EXPECT_TRUE(fe.caps & FE_CAN_MULTISTREAM);
    EXPECT_TRUE(fe.caps & FE_CAN_2G_MODULATION);
    EXPECT_EQ(fe.systems, (std::vector<uint32_t>{ SYS_DVBS, SYS_DVBS2 }));
    EXPECT_EQ(cfg.frontend(3)->type, FE_QAM);
    // Options stay with their own frontend line: multistream=1 on frontend 0 does not reach
    // frontend 3.
    EXPECT_FALSE(cfg.frontend(3)->caps & FE_CAN_MULTISTREAM);
    EXPECT_TRUE(cfg.hife.present);

    ASSERT_EQ(cfg.satellites.size(), 2u);
    EXPECT_EQ(cfg.satellites[0].lo_low_mhz, 5150u);
    // A single lo value fills both oscillators, which the dish treats as a unit without band
    // switching.
    EXPECT_EQ(cfg.satellites[0].lo_high_mhz, 5150u);
    EXPECT_EQ(cfg.satellites[0].drift_khz, -250);
    // Burst A is 0 and B is 1, in the description as in LnbState.
    EXPECT_EQ(cfg.satellites[0].burst, 1);
    EXPECT_EQ(cfg.satellites[1].committed, 2);
    EXPECT_EQ(cfg.satellites[1].uncommitted, 5);
    // This satellite names its own oscillators, which replace the 5150 of the lnb line, while the
    // drift it does not name is kept.
    EXPECT_EQ(cfg.satellites[1].lo_high_mhz, 10600u);
    EXPECT_EQ(cfg.satellites[1].drift_khz, -250);   // from the lnb line

    ASSERT_EQ(cfg.transponders.size(), 2u);
    const Transponder &c = cfg.transponders[0];
    EXPECT_EQ(c.pol, Polarisation::R);
    EXPECT_EQ(c.system, uint32_t(SYS_DVBS));
    // Decibels are held as whole thousandths, so 10.25 becomes 10250. This is also why a fourth
    // decimal is rejected in the next test.
    EXPECT_EQ(c.snr_mdb, 10250);
    EXPECT_EQ(c.need_mdb, 6000);
    EXPECT_EQ(c.satellite, 0);
    EXPECT_EQ(cfg.transponders[1].system, uint32_t(SYS_DVBS2));
    // The tp line gives neither system, snr nor need, so these checks pin the defaults: DVB-S2, 12
    // dB delivered and 4 dB needed.
    EXPECT_EQ(cfg.transponders[1].need_mdb, 4000);
    EXPECT_EQ(cfg.transponders[1].snr_mdb, 12000);
    EXPECT_EQ(cfg.transponders[1].satellite, 1);

    EXPECT_EQ(cfg.demod.sr_tol_pct, 5u);
    EXPECT_EQ(cfg.demod.capture_max_khz, 5000u);
    EXPECT_EQ(cfg.demod.xpd_mdb, 20500);
    EXPECT_EQ(cfg.bus.gap_ms, 20u);
    EXPECT_EQ(cfg.bus.byte_us, 15000u);

    // The fail, hang and delay lines share one list in the order they were written, and the
    // indexes below rely on that.
    ASSERT_EQ(cfg.faults.size(), 3u);
    EXPECT_EQ(cfg.faults[0].error, EIO);
    EXPECT_EQ(cfg.faults[0].from, 3u);
    EXPECT_EQ(cfg.faults[0].count, 2u);
    EXPECT_EQ(cfg.faults[1].kind, FaultKind::Hang);
    EXPECT_EQ(cfg.faults[1].from, 9u);
    EXPECT_EQ(cfg.faults[2].delay_ms, 40u);
    ASSERT_EQ(cfg.denials.size(), 1u);
    // A lone w refuses writing and leaves reading alone.
    EXPECT_TRUE(cfg.denials[0].write && !cfg.denials[0].read);
    EXPECT_EQ(cfg.denials[0].error, EROFS);
}

TEST(DvbSimConfig, RejectsBadLinesWithTheirNumber)
{
    // Each text has one bad line, and error_start is the number the message must open with.
    // Numbers count from 1 and include blank lines, so two empty lines before the bad tp line give
    // "3: ".
    const struct {
        const char *text;
        const char *error_start;
    } cases[] = {
        { "frontend 8", "1: " },
        { "frontend 0\nfrontend 0", "2: " },
        { "frontend 0 api=5", "1: " },
        { "frontend 0 colour=red", "1: " },
        { "\n\ntp 11362000 X 22000", "3: " },
        { "tp 11362000 H 0", "1: " },
        { "tp 11362000 H 22000 DVBT", "1: " },
        { "tp 11362000 H 22000 snr=1.2345", "1: " },
        { "satellite s committed=4", "1: " },
        { "satellite s burst=C", "1: " },
        { "fail FE_BOGUS EIO", "1: " },
        { "fail FE_SET_TONE ENOTANERROR", "1: " },
        { "hang FE_SET_TONE count=2", "1: " },
        { "deny relative r", "1: " },
        { "lnb lo=0", "1: " },
        { "wobble", "1: " },
        { "hife demod=bcm4506", "1: " },
        { "hife speed=2", "1: " },
        { "hife read=all", "1: " },
        { "tunerlib scan_ms=x", "1: " },
        { "stall FE_SET_TONE", "1: " },
        { "recount HIFE_SCAN 0", "1: " },
        { "fail HI_UNF_TUNER_Init 0", "1: " },
        { "fail HI_UNF_TUNER_Init EIO", "1: " },
    };
    for (const auto &c : cases) {
        // A fresh configuration for each case, so that a frontend from one text cannot make the
        // next one a duplicate.
        SimConfig cfg;
        std::string err;
        EXPECT_FALSE(config_parse(c.text, &cfg, &err)) << c.text;
        // Searching backwards from position 0 can match at the very start or not at all, so this
        // is a "starts with" test.
        EXPECT_EQ(err.rfind(c.error_start, 0), 0u) << c.text << " -> " << err;
    }
}

TEST(DvbSimConfig, HifeAndTunerLibrary)
{
    SimConfig cfg = parse("hife demod=si2166\ntunerlib scan_ms=50 ms_per_mhz=2\n"
                          "fail HI_UNF_TUNER_Open -5 from=2\nfail HI_UNF_TUNER_SetAttr 0x80000001\n"
                          "stall HIFE_SCAN from=2 count=1\nrecount HIFE_SCAN -1\nhang TUNER_BlindScanProcess\n");
    EXPECT_TRUE(cfg.hife.present);
    EXPECT_EQ(cfg.hife.kind, HifeKind::Si2166);
    // The hife line sets no pace, so the values follow from the demodulator. The tunerlib line has
    // its own pair and must not change these.
    EXPECT_EQ(cfg.hife.scan_ms, 1000u);    // the Si2166's own pace
    EXPECT_EQ(cfg.hife.ms_per_mhz, 150u);
    EXPECT_EQ(cfg.tuner_library.scan_ms, 50u);
    EXPECT_EQ(cfg.tuner_library.ms_per_mhz, 2u);
    ASSERT_EQ(cfg.faults.size(), 5u);
    // Library functions fail with a number, not with an errno name as the requests do. The
    // rejected lines in the previous test show the other side: neither 0 nor EIO is accepted
    // there.
    EXPECT_EQ(cfg.faults[0].error, -5);
    // The hexadecimal code does not fit a positive int and is kept as the same 32 bits, which read
    // as a negative number.
    EXPECT_EQ(cfg.faults[1].error, int(0x80000001u));
    EXPECT_EQ(cfg.faults[2].kind, FaultKind::Stall);
    EXPECT_EQ(cfg.faults[3].kind, FaultKind::Recount);
    EXPECT_EQ(cfg.faults[3].delta, -1);
    // The last argument is the number of the call. With from=2 and count=1 the fault covers call 2
    // and is over by call 3, and it does not spill over to another request.
    EXPECT_TRUE(fault_matches(cfg.faults[2], "HIFE_SCAN", 0, 2));
    EXPECT_FALSE(fault_matches(cfg.faults[2], "HIFE_SCAN", 0, 3));
    EXPECT_FALSE(fault_matches(cfg.faults[2], "HIFE_RESULTS", 0, 2));

    EXPECT_FALSE(cfg.hife.read_returns_zero);

    // The whole configuration is replaced, so the Si2166 choice above is gone and a hife line
    // without demod= gives the Avl62x1.
    cfg = parse("hife scan_ms=100 ms_per_mhz=5 read=zero\n");
    EXPECT_EQ(cfg.hife.kind, HifeKind::Avl62x1);
    EXPECT_EQ(cfg.hife.scan_ms, 100u);
    EXPECT_EQ(cfg.hife.ms_per_mhz, 5u);
    EXPECT_TRUE(cfg.hife.read_returns_zero);
}

TEST(DvbSimDish, IntermediateFrequencyFollowsOscillatorAndBand)
{
    // The defaults are the 9750 and 10600 MHz oscillators: 11362000 kHz gives 1612000 without the
    // tone and 762000 with it.
    Satellite ku;
    Satellite c_band;
    c_band.lo_low_mhz = c_band.lo_high_mhz = 5150;
    Satellite drifting;
    // The drift is added to the oscillator, so a positive one lowers the result: 11362000 -
    // 9751500 = 1610500.
    drifting.drift_khz = 1500;
    const struct {
        uint32_t rf;
        const Satellite *sat;
        bool tone;
        bool ok;
        uint32_t if_khz;
    } cases[] = {
        { 11362000, &ku, false, true, 1612000 },
        { 11362000, &ku, true, true, 762000 },
        { 12603000, &ku, true, true, 2003000 },
        { 9750000, &ku, false, false, 0 },        // at the oscillator
        { 9000000, &ku, false, false, 0 },        // below it
        { 3840000, &c_band, false, true, 1310000 },
        { 3840000, &c_band, true, true, 1310000 }, // one oscillator: tone ignored
        { 5150000, &c_band, false, false, 0 },
        { 11362000, &drifting, false, true, 1610500 },
    };
    for (const auto &c : cases) {
        uint32_t if_khz = 0;
        EXPECT_EQ(dish_if_for(c.rf, *c.sat, c.tone, &if_khz), c.ok) << c.rf;
        // The frequency is compared for accepted cases; after a refusal nothing is expected of the
        // output.
        if (c.ok) {
            EXPECT_EQ(if_khz, c.if_khz) << c.rf;
        }
    }
}

TEST(DvbSimDish, VisibilityNeedsPowerPolarisationSwitchAndRange)
{
    // Satellite a sits behind committed input 1 and burst B, satellite b behind uncommitted input
    // 3. The steps below change one LNB setting after another and watch which carriers come
    // through.
    SimConfig cfg = parse(R"(
frontend 0
satellite a committed=1 burst=B
tp 11362000 H 22000 snr=12
tp 11400000 V 22000 snr=12
tp 12700000 H 22000
satellite b uncommitted=3
tp 11500000 H 22000
)");
    const FrontendConfig &fe = *cfg.frontend(0);
    LnbState lnb;
    EXPECT_TRUE(dish_visible(cfg, fe, lnb).empty()) << "no supply";

    lnb.voltage = SEC_VOLTAGE_18;
    // Powered now, but each satellite still has a switch standing on the wrong input.
    EXPECT_TRUE(dish_visible(cfg, fe, lnb).empty()) << "switches on input 0, A";
    lnb.committed = 1;
    lnb.burst = 1;
    auto visible = dish_visible(cfg, fe, lnb);
    // 12700000 - 9750000 is 2950000 kHz, above the tuner's upper limit of 2150000.
    ASSERT_EQ(visible.size(), 2u) << "12700000 lies beyond 2150 MHz in the low band";
    EXPECT_EQ(visible[0].index, 0);
    EXPECT_EQ(visible[0].cn_mdb, 12000);
    EXPECT_EQ(visible[1].index, 1);
    // Without an xpd setting the other polarisation is damped by 25 dB, leaving -13 dB. Such a
    // carrier stays in the list because it can still show as a signal.
    EXPECT_EQ(visible[1].cn_mdb, 12000 - 25000) << "other polarisation leaks weakly";

    lnb.tone = true;
    visible = dish_visible(cfg, fe, lnb);
    // With the 10600 MHz oscillator the two lower carriers land at 762000 and 800000 kHz, and
    // 12700000 comes into range at 2100000.
    ASSERT_EQ(visible.size(), 1u) << "the low transponders fall below 950 MHz in the high band";
    EXPECT_EQ(visible[0].index, 2);
    EXPECT_EQ(visible[0].if_khz, 2100000u);

    lnb.uncommitted = 3;
    lnb.tone = false;
    // A satellite checks just the switches its line names. So a ignores the uncommitted input and
    // b ignores the committed input and burst, and both are received: two carriers from a and one
    // from b.
    EXPECT_EQ(dish_visible(cfg, fe, lnb).size(), 3u);
}

TEST(DvbSimDish, LockDecisions)
{
    // The carriers sit close together so that frequency distance, rate tolerance, system and
    // signal strength can each decide a case.
    SimConfig cfg = parse(R"(
frontend 0
tp 11362000 H 27500 DVBS2 snr=10
tp 11380000 H 27500 DVBS snr=10
tp 11420000 H 2000 snr=3.9
tp 11440000 H 10000 snr=6
)");
    LnbState lnb;
    lnb.voltage = SEC_VOLTAGE_18;
    auto visible = dish_visible(cfg, *cfg.frontend(0), lnb);
    // IFs: 1612000 (S2), 1630000 (S), 1670000 (2000, too weak), 1690000 (10000).
    // clang-format off: one case a line, for the notes
    const struct {
        uint32_t if_khz, sr, sys;
        int tp;
    } cases[] = {
        { 1612000, 27500000, SYS_DVBS2, 0 },
        { 1605000, 27000000, SYS_DVBS2, 0 },    // 7000 kHz below, capture 7000
        { 1604999, 27000000, SYS_DVBS2, -1 },
        { 1612000, 28600000, SYS_DVBS2, 0 },    // +4.0 %
        { 1612000, 28700000, SYS_DVBS2, -1 },   // +4.4 %
        { 1612000, 26400000, SYS_DVBS2, 0 },    // -4.0 %
        { 1612000, 26300000, SYS_DVBS2, -1 },
        { 1621000, 27500000, SYS_DVBS2, -1 },   // 9000 kHz from both
        { 1623000, 27500000, SYS_DVBS2, 1 },
        { 1630000, 27500000, SYS_DVBS2, 1 },    // DVB-S found with DVB-S2 asked
        { 1612000, 27500000, SYS_DVBS, -1 },    // DVB-S2 not found with DVB-S asked
        { 1630000, 27500000, SYS_DVBS, 1 },
        { 1670000, 2000000, SYS_DVBS2, -1 },    // C/N 3.9 dB below 4
        { 1690000, 10000000, SYS_DVBS2, 3 },
        { 1693000, 10000000, SYS_DVBS2, 3 },    // capture 3000 at 10000 kS/s
        { 1693001, 10000000, SYS_DVBS2, -1 },
    };
    // clang-format on
    for (const auto &c : cases) {
        // The last argument numbers the tune and feeds the jitter. No jitter is configured here,
        // so a constant 1 is enough.
        TunePlan plan = dish_plan_tune(cfg, visible, c.if_khz, c.sr, c.sys, 1);
        EXPECT_EQ(plan.tp, c.tp) << c.if_khz << " " << c.sr;
    }
    TunePlan plan = dish_plan_tune(cfg, visible, 1612000, 27500000, SYS_DVBS2, 1);
    // The expected times fit 20000 us plus 1000000000 divided by the rate in kS/s: 1000000000 /
    // 27500 is 36363, which gives 56363. The carrier shows after half of that.
    EXPECT_EQ(plan.lock_us, 56363);
    EXPECT_EQ(plan.carrier_us, 28181);
    EXPECT_EQ(plan.signal_us, 5000);
    // A plan that ends in lock has no timeout.
    EXPECT_EQ(plan.timeout_us, never);
    EXPECT_EQ(plan.cn_mdb, 10000);

    plan = dish_plan_tune(cfg, visible, 1670000, 2000000, SYS_DVBS2, 1);
    EXPECT_EQ(plan.tp, -1);
    EXPECT_EQ(plan.signal_us, 5000) << "a carrier is there, too weak to lock";
    // The timeout is twice the lock time for the requested rate: 20000 + 1000000000 / 2000 =
    // 520000, doubled to 1040000.
    EXPECT_EQ(plan.timeout_us, 2 * 520000);

    plan = dish_plan_tune(cfg, visible, 1900000, 27500000, SYS_DVBS2, 1);
    // No carrier is near enough to be noticed, so not even the signal bit will come, unlike the
    // weak carrier above.
    EXPECT_EQ(plan.signal_us, never);
}

TEST(DvbSimDish, EqualDistanceTakesTheLowerCarrier)
{
    // The carriers arrive at 1610000 and 1620000 kHz. 1615000 is 5000 from each, and one kHz more
    // makes the upper one nearer; both are within the 7000 kHz capture range, so distance alone
    // decides.
    SimConfig cfg = parse("frontend 0\ntp 11360000 H 27500\ntp 11370000 H 27500\n");
    LnbState lnb;
    lnb.voltage = SEC_VOLTAGE_18;
    auto visible = dish_visible(cfg, *cfg.frontend(0), lnb);
    EXPECT_EQ(dish_plan_tune(cfg, visible, 1615000, 27500000, SYS_DVBS2, 1).tp, 0);
    EXPECT_EQ(dish_plan_tune(cfg, visible, 1615001, 27500000, SYS_DVBS2, 1).tp, 1);
}

TEST(DvbSimDish, LockTimeGrowsAsTheRateFallsAndJitterIsSeeded)
{
    SimConfig cfg = parse("frontend 0\ntp 11362000 H 1000\ntp 11462000 H 45000\n");
    LnbState lnb;
    lnb.voltage = SEC_VOLTAGE_18;
    auto visible = dish_visible(cfg, *cfg.frontend(0), lnb);
    // These are the two ends of the accepted rates: 1000 kS/s takes 1020 ms and 45000 kS/s about
    // 42 ms.
    EXPECT_EQ(dish_plan_tune(cfg, visible, 1612000, 1000000, SYS_DVBS2, 1).lock_us, 1020000);
    EXPECT_EQ(dish_plan_tune(cfg, visible, 1712000, 45000000, SYS_DVBS2, 1).lock_us, 42222);

    cfg.demod.jitter_pct = 20;
    std::vector<int64_t> times;
    // The tune number selects the jitter. Jitter can lengthen the time by up to 20 percent, here
    // to 1224000 us, but never shorten it.
    for (uint64_t n = 1; n <= 20; n++) {
        int64_t t = dish_plan_tune(cfg, visible, 1612000, 1000000, SYS_DVBS2, n).lock_us;
        EXPECT_GE(t, 1020000);
        EXPECT_LE(t, 1020000 * 12 / 10);
        // The same tune number with the same seed must give the same time, otherwise a run could
        // not be repeated.
        EXPECT_EQ(t, dish_plan_tune(cfg, visible, 1612000, 1000000, SYS_DVBS2, n).lock_us);
        times.push_back(t);
    }
    // Sorted because std::unique removes equal neighbours and nothing else. More than ten
    // different values out of twenty show that the number really varies the result.
    std::sort(times.begin(), times.end());
    EXPECT_GT(std::unique(times.begin(), times.end()) - times.begin(), 10);
    cfg.demod.seed = 2;
    EXPECT_NE(dish_plan_tune(cfg, visible, 1612000, 1000000, SYS_DVBS2, 1).lock_us, times.front());
}

TEST(DvbSimDish, SwitchesTakeMessagesOnlyOnAQuietPoweredBus)
{
    BusTiming bus;
    LnbState lnb;
    // The last byte selects the input. The low nibble of f8 is 1000, and its upper two bits, 10,
    // mean committed input 2.
    const uint8_t port2[] = { 0xe0, 0x10, 0x38, 0xf8 };
    EXPECT_EQ(dish_diseqc(bus, &lnb, port2, 4, 0, 54000), "ignored:power");
    dish_set_voltage(&lnb, SEC_VOLTAGE_13, 100000);
    // The supply came on at 100000, so this is 99999 us later, one short of the 100 ms a switch
    // needs to start up.
    EXPECT_EQ(dish_diseqc(bus, &lnb, port2, 4, 199999, 54000), "ignored:power");
    EXPECT_EQ(dish_diseqc(bus, &lnb, port2, 4, 300000, 54000), "committed:2");
    EXPECT_EQ(lnb.committed, 2);
    // The bus is busy until 354000 and must rest 15 ms after that.
    const uint8_t unc[] = { 0xe1, 0x10, 0x39, 0xf7 };
    // The first message ends at 300000 + 54000 = 354000 and the rest lasts until 369000, so this
    // one comes a microsecond early.
    EXPECT_EQ(dish_diseqc(bus, &lnb, unc, 4, 368999, 54000), "ignored:gap");
    EXPECT_EQ(dish_diseqc(bus, &lnb, unc, 4, 500000, 54000), "uncommitted:7");
    dish_set_tone(&lnb, true, 600000);
    EXPECT_EQ(dish_burst(bus, &lnb, 1, 700000, 12500), "ignored:tone");
    dish_set_tone(&lnb, false, 800000);
    // Switching the tone off counts as bus activity: 10 ms of silence have passed since 800000 and
    // 15 are needed.
    EXPECT_EQ(dish_burst(bus, &lnb, 1, 810000, 12500), "ignored:gap");
    EXPECT_EQ(dish_burst(bus, &lnb, 1, 900000, 12500), "burst:B");
    EXPECT_EQ(lnb.burst, 1);
    // Turning an already silent tone off does not disturb the bus.
    dish_set_tone(&lnb, false, 1000000);
    const uint8_t reset[] = { 0xe0, 0x00, 0x00 };
    // Sent at the very moment of the redundant tone request above; it would be ignored for its gap
    // if that request had counted as activity.
    EXPECT_EQ(dish_diseqc(bus, &lnb, reset, 3, 1000000, 40500), "reset");
    EXPECT_EQ(lnb.committed + lnb.uncommitted + lnb.burst, 0);
    const uint8_t positioner[] = { 0xe0, 0x31, 0x6b, 0x01 };
    // A message for another kind of device gets through but leaves the switches as they are.
    EXPECT_EQ(dish_diseqc(bus, &lnb, positioner, 4, 2000000, 54000), "other");
    const uint8_t power_on[] = { 0xe0, 0x00, 0x03 };
    EXPECT_EQ(dish_diseqc(bus, &lnb, power_on, 3, 3000000, 40500), "power-on");
    // Supply off forgets the switch settings.
    EXPECT_EQ(dish_diseqc(bus, &lnb, port2, 4, 4000000, 54000), "committed:2");
    dish_set_voltage(&lnb, SEC_VOLTAGE_OFF, 5000000);
    EXPECT_EQ(lnb.committed, 0);
}

TEST(DvbSimFrontend, InfoAndProperties)
{
    // No tune is made in this test, so the properties below show the state of a frontend that has
    // just been set up.
    Rig rig("frontend 0 name=\"DVB S2 Tuner\" api=5.8 multistream=1\n");
    dvb_frontend_info info;
    ASSERT_EQ(rig.request(FE_GET_INFO, &info, O_RDONLY), 0);
    EXPECT_STREQ(info.name, "DVB S2 Tuner");
    EXPECT_EQ(info.type, FE_QPSK);
    EXPECT_EQ(info.frequency_min, 950000u);
    EXPECT_EQ(info.frequency_max, 2150000u);
    EXPECT_EQ(info.symbol_rate_min, 1000000u);
    EXPECT_EQ(info.symbol_rate_max, 45000000u);
    // The capabilities are compared as a whole, so adding a flag to the model means adding it here
    // too.
    EXPECT_EQ(unsigned(info.caps), unsigned(FE_CAN_INVERSION_AUTO | FE_CAN_FEC_AUTO | FE_CAN_RECOVER | FE_CAN_QPSK |
                                            FE_CAN_2G_MODULATION | FE_CAN_MULTISTREAM));

    dtv_property props[] = { { .cmd = DTV_API_VERSION },
                             { .cmd = DTV_ENUM_DELSYS },
                             { .cmd = DTV_DELIVERY_SYSTEM },
                             { .cmd = DTV_STREAM_ID },
                             { .cmd = DTV_STAT_CNR } };
    dtv_properties list = { .num = static_cast<__u32>(std::size(props)), .props = props };
    ASSERT_EQ(rig.request(FE_GET_PROPERTY, &list, O_RDONLY), 0);
    EXPECT_EQ(props[0].u.data, 0x0508u);
    ASSERT_EQ(props[1].u.buffer.len, 2u);
    EXPECT_EQ(props[1].u.buffer.data[0], SYS_DVBS);
    EXPECT_EQ(props[1].u.buffer.data[1], SYS_DVBS2);
    // Before the first tune the delivery system is the first one the frontend lists.
    EXPECT_EQ(props[2].u.data, uint32_t(SYS_DVBS));
    EXPECT_EQ(props[3].u.data, NO_STREAM_ID_FILTER);
    EXPECT_EQ(props[4].u.st.len, 1u);
    // Without a lock there is still one statistics entry, marked as not available, so a reader
    // checks the scale and not the length.
    EXPECT_EQ(props[4].u.st.stat[0].scale, FE_SCALE_NOT_AVAILABLE);
}

TEST(DvbSimFrontend, ArgumentChecks)
{
    Rig rig(ku_dish);
    // One entry more than the 64 the API allows in a list. Each holds a known command, so the
    // count is the sole reason for refusal.
    dtv_property many[65] = {};
    for (auto &p : many)
        p.cmd = DTV_FREQUENCY;
    dtv_property unknown[] = { { .cmd = 9999 } };
    dtv_property bad_system[] = { { .cmd = DTV_DELIVERY_SYSTEM, .u = { .data = SYS_DVBT } } };
    dtv_property bad_pilot[] = { { .cmd = DTV_PILOT, .u = { .data = 7 } } };
    dtv_properties empty = { .num = 0, .props = many };
    dtv_properties too_many = { .num = 65, .props = many };
    dtv_properties no_list = { .num = 1, .props = nullptr };
    dtv_properties unknown_list = { .num = 1, .props = unknown };
    dtv_properties system_list = { .num = 1, .props = bad_system };
    dtv_properties pilot_list = { .num = 1, .props = bad_pilot };
    dvb_diseqc_master_cmd short_cmd = { { 0xe0, 0x10 }, 2 };
    // The array holds six bytes while the length claims seven, so the model has to refuse it by
    // the length before reading the message.
    dvb_diseqc_master_cmd long_cmd = { { 0xe0, 0x10, 0x38, 0xf0, 0, 0 }, 7 };
    dvb_frontend_info info;
    fe_status_t status;
    // Each row breaks one rule. The order of checks shows too: the unknown property list gives
    // EINVAL to a writer but EPERM to a read-only caller, so permission is tested before the
    // arguments are looked at.
    const struct {
        const char *what;
        unsigned long req;
        void *arg;
        int flags;
        int result;
    } cases[] = {
        { "tone 2", FE_SET_TONE, reinterpret_cast<void *>(2ul), O_RDWR, -EINVAL },
        { "voltage 3", FE_SET_VOLTAGE, reinterpret_cast<void *>(3ul), O_RDWR, -EINVAL },
        { "burst 2", FE_DISEQC_SEND_BURST, reinterpret_cast<void *>(2ul), O_RDWR, -EINVAL },
        { "diseqc 2 bytes", FE_DISEQC_SEND_MASTER_CMD, &short_cmd, O_RDWR, -EINVAL },
        { "diseqc 7 bytes", FE_DISEQC_SEND_MASTER_CMD, &long_cmd, O_RDWR, -EINVAL },
        { "empty list", FE_SET_PROPERTY, &empty, O_RDWR, -EINVAL },
        { "65 entries", FE_GET_PROPERTY, &too_many, O_RDWR, -EINVAL },
        { "null entries", FE_SET_PROPERTY, &no_list, O_RDWR, -EFAULT },
        { "null list", FE_SET_PROPERTY, nullptr, O_RDWR, -EFAULT },
        { "unknown set", FE_SET_PROPERTY, &unknown_list, O_RDWR, -EINVAL },
        { "unknown get", FE_GET_PROPERTY, &unknown_list, O_RDWR, -EINVAL },
        { "foreign system", FE_SET_PROPERTY, &system_list, O_RDWR, -EINVAL },
        { "pilot 7", FE_SET_PROPERTY, &pilot_list, O_RDWR, -EINVAL },
        { "read-only tone", FE_SET_TONE, reinterpret_cast<void *>(1ul), O_RDONLY, -EPERM },
        { "read-only set", FE_SET_PROPERTY, &unknown_list, O_RDONLY, -EPERM },
        { "read-only event", FE_GET_EVENT, &info, O_RDONLY, -EPERM },
        { "read-only info", FE_GET_INFO, &info, O_RDONLY, 0 },
        { "read-only status", FE_READ_STATUS, &status, O_RDONLY, 0 },
        { "unknown request", _IOR('o', 99, int), &info, O_RDWR, -ENOTTY },
        { "slave reply", FE_DISEQC_RECV_SLAVE_REPLY, &info, O_RDWR, -EOPNOTSUPP },
    };
    for (const auto &c : cases)
        EXPECT_EQ(rig.request(c.req, c.arg, c.flags), c.result) << c.what;

    // Each call lies one step outside a limit: 950000 to 2150000 kHz, and 1000 to 45000 kS/s. The
    // accepted call further down sits exactly on two of the limits.
    EXPECT_EQ(rig.tune(949999, 27500), -EINVAL);
    EXPECT_EQ(rig.tune(2150001, 27500), -EINVAL);
    EXPECT_EQ(rig.tune(1612000, 999), -EINVAL);
    EXPECT_EQ(rig.tune(1612000, 45001), -EINVAL);
    EXPECT_EQ(rig.env.last(), "error fe=0 req=FE_SET_PROPERTY errno=EINVAL");
    EXPECT_EQ(rig.tune(950000, 45000), 0);
    // Refused tunes are not counted, so the four calls above leave no trace here.
    EXPECT_EQ(rig.dev.tunes, 1u);
}

TEST(DvbSimFrontend, TuningLocksAfterItsTimeAndQueuesEachChange)
{
    Rig rig(ku_dish);
    rig.power(SEC_VOLTAGE_18, false);
    rig.env.lines.clear();
    ASSERT_EQ(rig.tune(1612000, 22000), 0);
    EXPECT_EQ(rig.env.last(), "tune fe=0 if=1612000 sr=22000000 sys=DVBS2 stream=none pol=H band=low sat=- result=lock "
                              "rf=11362000 tp_if=1612000 tp_pol=H tp_sr=22000 lock_us=65454");
    // Lock is still 65454 us away at this point. The steps below stop at the signal, one
    // microsecond before the lock, and on the lock itself.
    EXPECT_EQ(rig.status(), 0u);
    rig.env.now += 5000;
    EXPECT_EQ(rig.status(), unsigned(FE_HAS_SIGNAL));
    // Together with the 5000 above this makes 65453. The carrier bit has been due since half the
    // lock time, 32727.
    rig.env.now += 60454 - 1;
    EXPECT_EQ(rig.status(), unsigned(FE_HAS_SIGNAL | FE_HAS_CARRIER));
    rig.env.now += 1;
    EXPECT_EQ(rig.status(), locked);
    EXPECT_EQ(rig.env.last(), "locked fe=0 rf=11362000 pol=H sr=22000");
    uint16_t snr = 0;
    ASSERT_EQ(rig.request(FE_READ_SNR, &snr), 0);
    // This request answers in 1/256 dB: 12.5 * 256 = 3200. The DTV_STAT_CNR property below gives
    // the same value in thousandths of a dB.
    EXPECT_EQ(snr, 3200);
    // The leading 0 comes from the tune itself. Draining the queue here also keeps these events
    // out of the list checked after the second tune.
    EXPECT_EQ(rig.events(), (std::vector<unsigned>{ 0, FE_HAS_SIGNAL, FE_HAS_SIGNAL | FE_HAS_CARRIER, locked }));

    dtv_property props[] = { { .cmd = DTV_FREQUENCY }, { .cmd = DTV_STAT_CNR } };
    dtv_properties list = { .num = 2, .props = props };
    ASSERT_EQ(rig.request(FE_GET_PROPERTY, &list), 0);
    EXPECT_EQ(props[0].u.data, 1612000u);
    EXPECT_EQ(props[1].u.st.stat[0].scale, FE_SCALE_DECIBEL);
    EXPECT_EQ(props[1].u.st.stat[0].svalue, 12500);

    // Nothing there: a timeout, no lock, SNR 0.
    ASSERT_EQ(rig.tune(1800000, 22000), 0);
    EXPECT_NE(rig.env.last().find("result=none"), std::string::npos);
    // Well past the timeout, which for 22000 kS/s is twice 65454, about 131 ms.
    rig.env.now += 2000000;
    EXPECT_EQ(rig.status(), unsigned(FE_TIMEDOUT));
    ASSERT_EQ(rig.request(FE_READ_SNR, &snr), 0);
    EXPECT_EQ(snr, 0);
    // No signal event, because no carrier lies near 1800000 kHz.
    EXPECT_EQ(rig.events(), (std::vector<unsigned>{ 0, FE_TIMEDOUT }));
}

TEST(DvbSimFrontend, EventQueueOverflowsLikeTheKernelRing)
{
    Rig rig(ku_dish);
    rig.power(SEC_VOLTAGE_18, false);
    // The events are deliberately left unread through the loop below, so that more of them pile up
    // than the ring can hold.
    ASSERT_EQ(rig.tune(1612000, 22000), 0);
    // Each LNB change re-acquires: lock lost, found again.
    for (int i = 0; i < 4; i++) {
        rig.env.now += 100000;
        // The tone is already off, so the voltage changes are what breaks the lock.
        rig.value(FE_SET_TONE, SEC_TONE_OFF);
        rig.value(FE_SET_VOLTAGE, SEC_VOLTAGE_13);
        rig.env.now += 100000;
        rig.value(FE_SET_VOLTAGE, SEC_VOLTAGE_18);
    }
    dvb_frontend_event ev;
    // The loss is reported once, and after that the surviving events can be read. A ring of eight
    // slots holds seven, as one slot stays free to tell full from empty.
    EXPECT_EQ(rig.request(FE_GET_EVENT, &ev), -EOVERFLOW);
    EXPECT_EQ(rig.events().size(), 7u);
    dvb_frontend_event blocking;
    // Enough time for the last re-acquisition to finish. The first event read after the new tune
    // is its 0, so nothing from before it is left in the queue.
    rig.env.now += 10000000;
    ASSERT_EQ(rig.tune(1612000, 22000), 0);
    int64_t before = rig.env.now;
    // Without O_NONBLOCK an empty queue makes the model sleep through the fake environment, which
    // moves the clock to the next change, here the signal after 5000 us.
    ASSERT_EQ(rig.request(FE_GET_EVENT, &blocking, O_RDWR), 0);
    EXPECT_EQ(blocking.status, 0);
    ASSERT_EQ(rig.request(FE_GET_EVENT, &blocking, O_RDWR), 0);
    EXPECT_EQ(blocking.status, FE_HAS_SIGNAL);
    EXPECT_EQ(rig.env.now - before, 5000) << "a blocking read waits for the next change";
}

TEST(DvbSimFrontend, LnbRequestsTakeTheirTimeAndSelectTheSatellite)
{
    // Both satellites carry the same transponder, so the switch position alone decides which name
    // the tune logs.
    Rig rig(R"(
frontend 0
satellite a committed=0
tp 11362000 H 22000
satellite b committed=3
tp 11362000 H 22000
)");
    ASSERT_EQ(rig.value(FE_SET_TONE, SEC_TONE_OFF), 0);
    EXPECT_EQ(rig.env.slept, 1000);
    ASSERT_EQ(rig.value(FE_SET_VOLTAGE, SEC_VOLTAGE_18), 0);
    rig.env.now += 200000;
    // Reset so that the next check sees the DiSEqC message by itself.
    rig.env.slept = 0;
    ASSERT_EQ(rig.diseqc({ 0xe0, 0x10, 0x38, 0xfe }), 0);
    // Sending takes 13500 us a byte: four bytes need 54000, and the three-byte message below
    // 40500.
    EXPECT_EQ(rig.env.slept, 54000);
    EXPECT_EQ(rig.env.last(), "diseqc fe=0 e01038fe us=54000 result=committed:3");
    // More than the 15 ms of rest the bus needs, otherwise the next message would be ignored.
    rig.env.now += 50000;
    ASSERT_EQ(rig.diseqc({ 0xe0, 0x00, 0x03 }), 0);
    EXPECT_EQ(rig.env.slept, 54000 + 40500);
    rig.env.now += 50000;
    // Neither satellite line names a burst, so selecting B does not hide satellite b from the tune
    // that follows.
    ASSERT_EQ(rig.value(FE_DISEQC_SEND_BURST, SEC_MINI_B), 0);
    EXPECT_EQ(rig.env.last(), "burst fe=0 B us=12500 result=burst:B");
    ASSERT_EQ(rig.tune(1612000, 22000), 0);
    EXPECT_NE(rig.env.last().find("sat=b result=lock"), std::string::npos) << rig.env.last();

    // Closing the last writer powers down: nothing visible until powered again.
    frontend_release(&rig.dev, &rig.env);
    EXPECT_EQ(rig.dev.lnb.voltage, SEC_VOLTAGE_OFF);
    EXPECT_EQ(rig.dev.lnb.committed, 0);
    ASSERT_EQ(rig.tune(1612000, 22000), 0);
    EXPECT_NE(rig.env.last().find("pol=off band=low sat=- result=none"), std::string::npos) << rig.env.last();
}

TEST(DvbSimFrontend, LnbChangeWhileLockedReacquires)
{
    Rig rig(ku_dish);
    rig.power(SEC_VOLTAGE_18, false);
    ASSERT_EQ(rig.tune(1612000, 22000), 0);
    rig.env.now += 100000;
    EXPECT_EQ(rig.status(), locked);
    rig.value(FE_SET_VOLTAGE, SEC_VOLTAGE_13);
    rig.env.now += 200000;
    // At 13 V the horizontal carrier is 25 dB weaker, at -12.5 dB. It is near enough to show a
    // signal but cannot lock, and the 200 ms exceed the timeout of about 131 ms.
    EXPECT_EQ(rig.status(), unsigned(FE_HAS_SIGNAL | FE_TIMEDOUT)) << "the leak is seen, not locked";
    rig.value(FE_SET_VOLTAGE, SEC_VOLTAGE_18);
    // The change of supply drops the old status at once, including the timeout, and starts a full
    // lock time from zero.
    EXPECT_EQ(rig.status(), 0u);
    rig.env.now += 65454;
    EXPECT_EQ(rig.status(), locked);
}

TEST(DvbSimFrontend, InjectedFaults)
{
    // Each request has its own call counter starting at 1. Calls 2 and 3 of FE_SET_PROPERTY fail,
    // while the first and fourth go through.
    Rig rig(R"(
frontend 0
fail FE_SET_PROPERTY EIO from=2 count=2
delay FE_READ_STATUS 30 from=2 count=1
hang FE_GET_INFO from=3
)");
    EXPECT_EQ(rig.tune(1000000, 27500), 0);
    EXPECT_EQ(rig.tune(1000000, 27500), -EIO);
    EXPECT_EQ(rig.env.last(), "fault fe=0 req=FE_SET_PROPERTY errno=EIO");
    EXPECT_EQ(rig.tune(1000000, 27500), -EIO);
    EXPECT_EQ(rig.tune(1000000, 27500), 0);
    // An injected failure returns before the tune is carried out, so two of the four calls count.
    EXPECT_EQ(rig.dev.tunes, 2u);

    rig.status();
    // Clears the total so that the 30 ms delay of the second status call stands alone; the third
    // call must then add nothing.
    rig.env.slept = 0;
    rig.status();
    EXPECT_EQ(rig.env.slept, 30000);
    rig.status();
    EXPECT_EQ(rig.env.slept, 30000);

    dvb_frontend_info info;
    rig.request(FE_GET_INFO, &info);
    rig.request(FE_GET_INFO, &info);
    EXPECT_FALSE(rig.env.slept_forever);
    rig.request(FE_GET_INFO, &info);
    EXPECT_TRUE(rig.env.slept_forever);
    // The hang is the second-last line because the fake sleep returns and the model logs one more
    // line on its way out.
    EXPECT_EQ(rig.env.lines[rig.env.lines.size() - 2], "fault fe=0 req=FE_GET_INFO hang");
}

TEST(DvbSimFrontend, LegacyTuningAndStreamId)
{
    Rig rig(ku_dish);
    rig.power(SEC_VOLTAGE_13, false);
    dvb_frontend_parameters p = {};
    // The 10744000 kHz carrier is vertical, so it needs the 13 V set above, and 10744000 - 9750000
    // = 994000.
    p.frequency = 994000;
    p.u.qpsk.symbol_rate = 27500000;
    ASSERT_EQ(rig.request(FE_SET_FRONTEND, &p), 0);
    // The space after DVBS matters: without it the text would match DVBS2 as well.
    EXPECT_NE(rig.env.last().find("sys=DVBS "), std::string::npos) << rig.env.last();
    EXPECT_NE(rig.env.last().find("rf=10744000"), std::string::npos) << rig.env.last();

    dtv_property props[] = { { .cmd = DTV_CLEAR },
                             { .cmd = DTV_DELIVERY_SYSTEM, .u = { .data = SYS_DVBS2 } },
                             { .cmd = DTV_FREQUENCY, .u = { .data = 994000 } },
                             { .cmd = DTV_SYMBOL_RATE, .u = { .data = 27500000 } },
                             { .cmd = DTV_STREAM_ID, .u = { .data = NO_STREAM_ID_FILTER } },
                             { .cmd = DTV_TUNE } };
    dtv_properties list = { .num = 6, .props = props };
    ASSERT_EQ(rig.request(FE_SET_PROPERTY, &list), 0);
    // NO_STREAM_ID_FILTER has all 32 bits set. Set explicitly it is logged as that number, whereas
    // a tune that never sets a stream logs "none".
    EXPECT_NE(rig.env.last().find("stream=4294967295 "), std::string::npos) << rig.env.last();
    // Past the 56363 us that a rate of 27500 kS/s needs to lock.
    rig.env.now += 60000;
    dvb_frontend_parameters got;
    ASSERT_EQ(rig.request(FE_GET_FRONTEND, &got), 0);
    EXPECT_EQ(got.frequency, 994000u);
    EXPECT_EQ(got.u.qpsk.symbol_rate, 27500000u);
}

// Two threads under virtual time: time only moves when both wait, and then
// straight to the earlier wake-up, so the totals are exact.
TEST(DvbSimClock, VirtualTimeJumpsWhenEveryThreadWaits)
{
    simclock::start(simclock::Mode::Virtual, 1);
    int64_t t0 = simclock::now_ns();
    int64_t worker_end = 0;
    // Announced before the thread exists, so the clock already counts it when this thread waits
    // for the first time. Otherwise time could jump ahead before the worker has started.
    simclock::thread_created();
    std::thread worker([&] {
        for (int i = 0; i < 30; i++)
            simclock::wait_until(simclock::now_ns() + 10000000);
        // Taken before the thread signs off, because from then on the other thread alone can move
        // time forward.
        worker_end = simclock::now_ns() - t0;
        // Without this the clock would go on waiting for a thread that never waits again, and time
        // would stop for the main thread.
        simclock::thread_ended();
    });
    int wakes = 0;
    while (simclock::now_ns() - t0 < 1000000000) {
        // Four waits of 250 ms reach the full second. The worker's thirty waits of 10 ms fall in
        // between without adding to the total or to the wake count.
        simclock::wait_until(simclock::now_ns() + 250000000);
        wakes++;
    }
    worker.join();
    EXPECT_EQ(worker_end, 300000000);
    EXPECT_EQ(wakes, 4);
    EXPECT_EQ(simclock::now_ns() - t0, 1000000000);

    // A wait that watches a real event ends on it without time passing.
    int calls = 0;
    int64_t before = simclock::now_ns();
    // The condition is checked repeatedly and holds at the third call. With no deadline to jump
    // to, the clock must read the same afterwards.
    EXPECT_TRUE(simclock::wait_until(simclock::forever, [&] { return ++calls == 3; }));
    EXPECT_EQ(simclock::now_ns(), before);
    // The clock is shared by the whole process, so real time is restored for the tests that
    // follow.
    simclock::start(simclock::Mode::Real, 1);
}

TEST(DvbSimClock, ParsesModes)
{
    simclock::Mode mode;
    double factor;
    // No text at all means real time, so a program started without a setting behaves normally.
    EXPECT_TRUE(simclock::parse_mode(nullptr, &mode, &factor));
    EXPECT_EQ(mode, simclock::Mode::Real);
    EXPECT_TRUE(simclock::parse_mode("virtual", &mode, &factor));
    EXPECT_EQ(mode, simclock::Mode::Virtual);
    EXPECT_TRUE(simclock::parse_mode("50", &mode, &factor));
    EXPECT_EQ(mode, simclock::Mode::Scaled);
    EXPECT_EQ(factor, 50);
    // Anything that is neither a known word nor a positive number is refused, including a negative
    // factor.
    EXPECT_FALSE(simclock::parse_mode("fast", &mode, &factor));
    EXPECT_FALSE(simclock::parse_mode("-2", &mode, &factor));
}

namespace {

// "/dev/hife" over frontend 0 of a description.
struct HifeRig : Rig {
    // Sized for eight frontends, but just entry 0 is filled from the rig. Selecting another tuner
    // is refused because the description does not list it.
    FrontendDevice devices[8];
    HifeDriver driver;
    HifeUnit unit;

    // The driver reads the configuration through this pointer, so a test may still change cfg
    // after construction. It also means a copied rig would point into the original.
    explicit HifeRig(const char *text) : Rig(text) { driver.cfg = &cfg; }

    int hife(unsigned long request, void *arg)
    {
        devices[0] = dev;   // the LNB as the frontend has set it
        // The 3 stands in for a file descriptor and appears as fd=3 in the log lines.
        return hife_ioctl(&driver, &unit, devices, &env, 3, request, arg);
    }
    int select(uint32_t tuner) { return hife(hife_select_tuner, &tuner); }
    // Words that are not given stay 0. An empty list therefore sends five zeros, which the driver
    // takes as a stop.
    int scan(std::initializer_list<uint32_t> words)
    {
        uint32_t w[5] = {};
        std::copy(words.begin(), words.end(), w);
        return hife(hife_scan, w);
    }
    // A null table asks for the count alone, while read passes room for the records; both use the
    // same request.
    int poll() { return hife(hife_results, nullptr); }
    // Room for every carrier of the test dishes; the table keeps the records
    // the read answered for.
    int read(std::vector<HifeRecord> *table)
    {
        table->assign(16, HifeRecord{});
        int r = hife(hife_results, table->data());
        table->resize(r > 0 ? size_t(r) : 0);
        return r;
    }
};

// Without an lnb line the default oscillators apply, so each IF is the carrier less 9750000 kHz.
// Every carrier but two is there to be left out for a different reason.
const char *hife_dish = R"(
frontend 0
hife demod=si2166
tp 10744000 H 22000 DVBS snr=9        # IF 994000
tp 10750500 V 27500                   # IF 1000500, the other polarisation
tp 10800000 H 900                     # below the rates asked for
tp 11000000 H 27500 snr=3             # too weak
tp 11099600 H 27500                   # IF 1349600, rounds to 1350 MHz
tp 11200000 H 27500                   # IF 1450000, beyond the slice
)";

} // namespace

TEST(DvbSimHife, SpanOfARequest)
{
    // The Avl62x1 takes word 0 as a centre and word 1 as an upper limit, the Si2166 takes them as
    // the two edges. A span never starts below 0, and a reversed one shrinks to nothing at its
    // lower edge.
    const struct {
        HifeKind kind;
        uint32_t w0, w1, low, high;
    } cases[] = {
        { HifeKind::Avl62x1, 968, 1004, 950000, 986000 },     // centre +- 18 MHz
        { HifeKind::Avl62x1, 2144, 2150, 2126000, 2150000 },  // never above word 1
        { HifeKind::Avl62x1, 10, 46, 0, 28000 },
        { HifeKind::Si2166, 950, 1108, 950000, 1108000 },
        { HifeKind::Si2166, 1108, 950, 1108000, 1108000 },
    };
    for (const auto &c : cases) {
        // The remaining words are zero because the span depends on the first two.
        uint32_t words[5] = { c.w0, c.w1 }, low, high;
        hife_span(c.kind, words, &low, &high);
        EXPECT_EQ(low, c.low) << c.w0;
        EXPECT_EQ(high, c.high) << c.w0;
    }
}

TEST(DvbSimHife, ScanPollAndTableOverTheDish)
{
    HifeRig rig(hife_dish);
    EXPECT_EQ(rig.scan({ 950, 1400, 1000, 45000 }), -EINVAL) << "no tuner selected";
    EXPECT_EQ(rig.select(1), -EINVAL) << "no frontend 1";
    EXPECT_EQ(rig.select(0), 0);
    EXPECT_EQ(rig.poll(), -EINVAL) << "nothing started";

    rig.power(SEC_VOLTAGE_18, false);
    EXPECT_EQ(rig.scan({ 950, 1400, 1000, 45000 }), 0);
    // The duration is 1000 ms plus 150 for each MHz: 450 * 150 + 1000 = 68500.
    EXPECT_EQ(rig.env.last(), "hife fd=3 req=HIFE_SCAN words=950,1400,1000,45000,0 from=950000 to=1400000 ms=68500");
    // One millisecond short of the end, where a poll must still say "try again".
    rig.env.now += 68499000;
    EXPECT_EQ(rig.poll(), -EAGAIN);
    rig.env.now += 1000;
    EXPECT_EQ(rig.poll(), 2);
    std::vector<HifeRecord> table;
    EXPECT_EQ(rig.read(&table), 2);
    ASSERT_EQ(table.size(), 2u);
    // A record holds the IF in MHz, the rate in kS/s, the IF in kHz, the SNR in tenths of a dB and
    // the system, so 9 dB reads as 90.
    EXPECT_EQ(std::vector<uint32_t>(table[0].word, table[0].word + 8),
              (std::vector<uint32_t>{ 994, 22000, 994000, 90, SYS_DVBS, 0, 0, 0 }));
    EXPECT_EQ(table[1].word[0], 1350u);
    EXPECT_EQ(table[1].word[4], uint32_t(SYS_DVBS2));

    // The vertical carrier at 13 V; a stop ends the scan for good.
    rig.power(SEC_VOLTAGE_13, false);
    EXPECT_EQ(rig.scan({ 950, 1400, 500, 45000 }), 0);
    rig.env.now += 70000000;
    // Read directly without a poll first, which also works once the scan is over. The horizontal
    // carriers now leak too weakly to be listed.
    EXPECT_EQ(rig.read(&table), 1);
    EXPECT_EQ(table[0].word[2], 1000500u);
    EXPECT_EQ(rig.scan({}), 0);
    EXPECT_EQ(rig.env.last(), "hife fd=3 req=HIFE_SCAN stop");
    EXPECT_EQ(rig.poll(), -EINVAL);

    // Without supply the dish delivers nothing.
    rig.power(SEC_VOLTAGE_OFF, false);
    EXPECT_EQ(rig.scan({ 950, 1400, 500, 45000 }), 0);
    rig.env.now += 70000000;
    // A scan that finds nothing is still a finished scan: it answers 0, not an error.
    EXPECT_EQ(rig.poll(), 0);
}

TEST(DvbSimHife, TableReadThatAnswersZero)
{
    HifeRig rig(hife_dish);
    rig.cfg.hife.read_returns_zero = true;
    EXPECT_EQ(rig.select(0), 0);
    rig.power(SEC_VOLTAGE_18, false);
    EXPECT_EQ(rig.scan({ 950, 1400, 1000, 45000 }), 0);
    rig.env.now += 70000000;
    EXPECT_EQ(rig.poll(), 2);
    std::vector<HifeRecord> table(16, HifeRecord{});
    // Calls the request directly because the rig's read would cut the table down to the answered 0
    // and lose the records that were filled in.
    EXPECT_EQ(rig.hife(hife_results, table.data()), 0);
    EXPECT_EQ(rig.env.last(), "hife fd=3 req=HIFE_RESULTS read=2");
    EXPECT_EQ(table[0].word[2], 994000u);
    EXPECT_EQ(table[1].word[2], 1349600u);
    // The third record keeps its initial zeros, showing that two were written although the answer
    // was 0.
    EXPECT_EQ(table[2].word[0], 0u);
}

TEST(DvbSimHife, InjectedFaults)
{
    // The dish text ends in a newline, so further directives can simply be appended. Polls and
    // table reads share the HIFE_RESULTS counter, so adding either one below shifts the calls that
    // the delay and hang lines hit.
    HifeRig rig((std::string(hife_dish) + "fail HIFE_SELECT_TUNER ENODEV count=1\nstall HIFE_SCAN from=1 count=1\n"
                                          "recount HIFE_SCAN 1 from=2 count=1\nrecount HIFE_SCAN -2 from=3\n"
                                          "delay HIFE_RESULTS 40 from=4 count=1\nhang HIFE_RESULTS from=8\n")
                    .c_str());
    EXPECT_EQ(rig.select(0), -ENODEV);
    EXPECT_EQ(rig.select(0), 0);
    rig.power(SEC_VOLTAGE_18, false);
    std::vector<HifeRecord> table;

    // A stalled scan is accepted like any other but never finishes, even after 1000 s.
    EXPECT_EQ(rig.scan({ 950, 1400, 1000, 45000 }), 0);   // never ends
    rig.env.now += 1000000000;
    EXPECT_EQ(rig.poll(), -EAGAIN);

    EXPECT_EQ(rig.scan({ 950, 1400, 1000, 45000 }), 0);   // one carrier late for the poll
    rig.env.now += 70000000;
    // The recount changes the number between poll and read: the poll sees one carrier fewer than
    // the two the read then delivers.
    EXPECT_EQ(rig.poll(), 1);
    EXPECT_EQ(rig.read(&table), 2);

    EXPECT_EQ(rig.scan({ 950, 1400, 1000, 45000 }), 0);   // two gone by the read
    rig.env.now += 70000000;
    rig.env.slept = 0;
    EXPECT_EQ(rig.poll(), 2);
    // This poll is the fourth HIFE_RESULTS call, the one the 40 ms delay is set for.
    EXPECT_EQ(rig.env.slept, 40000);
    EXPECT_EQ(rig.read(&table), 0);

    // Polling and reading again gives the same pair of answers, so the recount belongs to the scan
    // and is not used up by the first read.
    EXPECT_EQ(rig.poll(), 2);
    EXPECT_EQ(rig.read(&table), 0);
    EXPECT_FALSE(rig.env.slept_forever);
    // The eighth HIFE_RESULTS call, where the hang begins.
    rig.poll();
    EXPECT_TRUE(rig.env.slept_forever);
}
