/*
 * Models what a receiver gets from a dish behind switches. The voltage, tone, message and burst
 * calls update the caller's LnbState; dish_visible turns that state into a list of carriers with
 * their intermediate frequencies, and dish_plan_tune picks one of them and works out when signal,
 * carrier and lock appear. The caller passes in the time in microseconds and no clock is read, so
 * equal inputs give equal results. A switch command takes effect only after power-up, with the
 * tone off and the bus quiet for long enough.
 */
#include "dish.h"

#include <algorithm>
#include <cstdlib>
#include <linux/dvb/frontend.h>

namespace dvbsim {

namespace {

// At 18 V the H and L polarisations pass; at another voltage the rest do. Power off is ruled out
// by dish_visible beforehand.
bool receives(int voltage, Polarisation pol)
{
    bool horizontal = pol == Polarisation::H || pol == Polarisation::L;
    return voltage == SEC_VOLTAGE_18 ? horizontal : !horizontal;
}

// A negative setting in the satellite means that switch does not matter: with committed 2 and the
// others negative, only the committed port is compared.
bool satellite_selected(const Satellite &sat, const LnbState &lnb)
{
    return (sat.committed < 0 || sat.committed == lnb.committed) &&
           (sat.uncommitted < 0 || sat.uncommitted == lnb.uncommitted) && (sat.burst < 0 || sat.burst == lnb.burst);
}

uint64_t splitmix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Time to acquire at a rate: a fixed part plus a number of symbols.
int64_t acquisition_us(const DemodModel &d, uint64_t symbol_rate)
{
    // Keeps a requested rate of zero from dividing by zero below.
    if (symbol_rate == 0)
        symbol_rate = 1;
    return static_cast<int64_t>(d.lock_base_ms) * 1000 + static_cast<int64_t>(d.lock_symbols * 1000000 / symbol_rate);
}

void reset_switches(LnbState *lnb)
{
    lnb->committed = lnb->uncommitted = lnb->burst = 0;
}

// Why the switches would not take a message or burst starting now, or null.
const char *bus_refusal(const BusTiming &bus, const LnbState &lnb, int64_t now_us)
{
    // The first failing condition is the one reported, so a tone on an unpowered line reads as a
    // power refusal.
    if (lnb.voltage == SEC_VOLTAGE_OFF || now_us - lnb.power_since_us < int64_t(bus.powerup_ms) * 1000)
        return "ignored:power";
    if (lnb.tone)
        return "ignored:tone";
    if (now_us - lnb.quiet_since_us < int64_t(bus.gap_ms) * 1000)
        return "ignored:gap";
    return nullptr;
}

} // namespace

int64_t dish_oscillator_khz(const Satellite &sat, bool tone)
{
    uint32_t lo = tone ? sat.lo_high_mhz : sat.lo_low_mhz;
    return int64_t(lo) * 1000 + sat.drift_khz;
}

bool dish_if_for(uint32_t rf_khz, const Satellite &sat, bool tone, uint32_t *if_khz)
{
    int64_t lo = dish_oscillator_khz(sat, tone);
    uint32_t nominal = tone ? sat.lo_high_mhz : sat.lo_low_mhz;
    // An oscillator below the carrier gives rf - lo, one above it lo - rf: 10744000 kHz with 9750
    // MHz gives 994000, 3840000 kHz with 5150 MHz gives 1310000. The nominal value decides, so
    // drift cannot switch the direction.
    int64_t diff = nominal >= 7500 ? int64_t(rf_khz) - lo : lo - int64_t(rf_khz);
    if (diff <= 0 || diff > UINT32_MAX)
        return false;
    *if_khz = static_cast<uint32_t>(diff);
    return true;
}

std::vector<VisibleCarrier> dish_visible(const SimConfig &cfg, const FrontendConfig &fe, const LnbState &lnb)
{
    std::vector<VisibleCarrier> out;
    if (lnb.voltage == SEC_VOLTAGE_OFF)
        return out;
    for (size_t i = 0; i < cfg.transponders.size(); i++) {
        const Transponder &tp = cfg.transponders[i];
        const Satellite &sat = cfg.satellites[tp.satellite];
        if (!satellite_selected(sat, lnb))
            continue;
        VisibleCarrier c;
        c.index = static_cast<int>(i);
        if (!dish_if_for(tp.rf_khz, sat, lnb.tone, &c.if_khz))
            continue;
        if (c.if_khz < fe.fmin || c.if_khz > fe.fmax)
            continue;
        // The wrong polarisation is weakened, not removed: 30000 less an xpd_mdb of 20000 leaves
        // 10000, which can still lock if need_mdb allows it.
        c.cn_mdb = tp.snr_mdb - (receives(lnb.voltage, tp.pol) ? 0 : cfg.demod.xpd_mdb);
        out.push_back(c);
    }
    return out;
}

TunePlan dish_plan_tune(const SimConfig &cfg, const std::vector<VisibleCarrier> &visible, uint32_t if_khz,
                        uint32_t symbol_rate, uint32_t system, uint64_t tune_index)
{
    const DemodModel &d = cfg.demod;
    TunePlan plan;
    // The capture range in kHz grows with the requested rate up to a ceiling: 27500000 S/s at 20
    // percent gives 5500.
    int64_t capture = std::min<int64_t>(int64_t(symbol_rate / 1000) * d.capture_pct / 100, d.capture_max_khz);
    int64_t best_distance = 0;
    bool carrier_near = false;
    for (const VisibleCarrier &c : visible) {
        const Transponder &tp = cfg.transponders[c.index];
        int64_t si = int64_t(tp.sr_ksps) * 1000;
        int64_t distance = std::llabs(int64_t(if_khz) - int64_t(c.if_khz));
        // Signal needs only some overlap, so half the carrier's symbol rate is added (13750 kHz at
        // 27500000 S/s). This comes before the checks below, so a carrier that cannot lock still
        // shows signal.
        if (distance <= capture + si / 2000)
            carrier_near = true;
        // A DVB-S2 tune also accepts a DVB-S transponder; other systems must match exactly.
        bool system_ok = system == SYS_DVBS2 ? (tp.system == SYS_DVBS || tp.system == SYS_DVBS2) : system == tp.system;
        if (!system_ok)
            continue;
        if (std::llabs(int64_t(symbol_rate) - si) * 100 > int64_t(d.sr_tol_pct) * si)
            continue;
        if (distance > capture || c.cn_mdb < tp.need_mdb)
            continue;
        // The nearest carrier wins and a tie goes to the lower frequency, so list order does not
        // decide between different frequencies.
        bool better =
            plan.tp < 0 || distance < best_distance || (distance == best_distance && c.if_khz < plan.tp_if_khz);
        if (better) {
            plan.tp = c.index;
            plan.tp_if_khz = c.if_khz;
            plan.cn_mdb = c.cn_mdb;
            best_distance = distance;
        }
    }
    if (carrier_near)
        plan.signal_us = int64_t(d.tuner_ms) * 1000;
    if (plan.tp >= 0) {
        int64_t lock = acquisition_us(d, uint64_t(cfg.transponders[plan.tp].sr_ksps) * 1000);
        if (d.jitter_pct) {
            // The share is in tenths of a percent: jitter_pct 10 gives 0 to 100, and a share of 50
            // lengthens a 200000 us lock by 10000. Hashing the tune index varies it between tunes
            // yet keeps it repeatable for a seed.
            uint64_t share = splitmix64(d.seed ^ splitmix64(tune_index)) % (d.jitter_pct * 10 + 1);
            lock += lock * int64_t(share) / 1000;
        }
        plan.lock_us = lock;
        plan.carrier_us = lock / 2;
    } else {
        // With no carrier chosen, the requested rate is the one left to time the failure by.
        plan.timeout_us = 2 * acquisition_us(d, symbol_rate);
    }
    return plan;
}

void dish_set_voltage(LnbState *lnb, int voltage, int64_t now_us)
{
    if (voltage == SEC_VOLTAGE_OFF) {
        lnb->power_since_us = never;
        reset_switches(lnb);
    } else if (lnb->voltage == SEC_VOLTAGE_OFF) {
        // Counted from off to on only; changing between two live voltages does not restart the
        // power-up wait.
        lnb->power_since_us = now_us;
    }
    lnb->voltage = voltage;
}

void dish_set_tone(LnbState *lnb, bool on, int64_t now_us)
{
    // The later time is kept, because a message still being sent may end after the tone stops.
    if (lnb->tone && !on)
        lnb->quiet_since_us = std::max(lnb->quiet_since_us, now_us);
    lnb->tone = on;
}

std::string dish_diseqc(const BusTiming &bus, LnbState *lnb, const uint8_t *msg, int len, int64_t now_us,
                        int64_t duration_us)
{
    const char *refusal = bus_refusal(bus, *lnb, now_us);
    // Set after the refusal is decided, or the message would fail its own gap test, and set even
    // when refused, since it occupied the bus anyway.
    lnb->quiet_since_us = now_us + duration_us;
    if (refusal)
        return refusal;
    bool framing = msg[0] >= 0xe0 && msg[0] <= 0xe3;
    bool address = msg[1] == 0x00 || (msg[1] & 0xf0) == 0x10;
    if (!framing || !address || len < 3)
        return "other";
    if (msg[2] == 0x00) {
        reset_switches(lnb);
        return "reset";
    }
    if (msg[2] == 0x38 && len >= 4) {
        // Bits 2 and 3 hold the port: 0xF8 gives 2. The low two bits are dropped, as dish_visible
        // goes by the actual voltage and tone.
        lnb->committed = (msg[3] >> 2) & 3;
        return "committed:" + std::to_string(lnb->committed);
    }
    if (msg[2] == 0x39 && len >= 4) {
        lnb->uncommitted = msg[3] & 15;
        return "uncommitted:" + std::to_string(lnb->uncommitted);
    }
    if (msg[2] == 0x03)
        return "power-on";
    return "other";
}

std::string dish_burst(const BusTiming &bus, LnbState *lnb, int burst, int64_t now_us, int64_t duration_us)
{
    const char *refusal = bus_refusal(bus, *lnb, now_us);
    lnb->quiet_since_us = now_us + duration_us;
    if (refusal)
        return refusal;
    lnb->burst = burst;
    return burst ? "burst:B" : "burst:A";
}

} // namespace dvbsim
