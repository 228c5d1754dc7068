// The dish in front of a frontend: LNB supply and tone, the DiSEqC switches,
// which transponders reach the tuner, and what a tuning acquires.
#pragma once

#include "sim-config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dvbsim {

constexpr int64_t never = INT64_MAX;

struct LnbState {
    int voltage = 2;                 // SEC_VOLTAGE_13, _18 or _OFF
    bool tone = false;               // continuous 22 kHz tone
    int committed = 0, uncommitted = 0, burst = 0;
    int64_t power_since_us = never;  // when the supply came on
    int64_t quiet_since_us = INT64_MIN / 2;   // last tone or message on the bus ended
};

struct VisibleCarrier {
    int index = 0;            // into SimConfig::transponders
    uint32_t if_khz = 0;
    int cn_mdb = 0;           // after cross-polar loss
};

// Offsets from the tuning; `never` when the state is not reached.
struct TunePlan {
    int tp = -1;              // acquired transponder, -1 none
    uint32_t tp_if_khz = 0;
    int cn_mdb = 0;
    int64_t signal_us = never, carrier_us = never, lock_us = never, timeout_us = never;
};

// The oscillator in kHz that a satellite's LNB uses with the given tone.
int64_t dish_oscillator_khz(const Satellite &sat, bool tone);

// Intermediate frequency of a radio frequency behind an oscillator; false on
// the wrong side of it.
bool dish_if_for(uint32_t rf_khz, const Satellite &sat, bool tone, uint32_t *if_khz);

std::vector<VisibleCarrier> dish_visible(const SimConfig &cfg, const FrontendConfig &fe, const LnbState &lnb);

TunePlan dish_plan_tune(const SimConfig &cfg, const std::vector<VisibleCarrier> &visible, uint32_t if_khz,
                        uint32_t symbol_rate, uint32_t system, uint64_t tune_index);

// LNB and bus changes at time now_us. Each returns what happened, for the log.
void dish_set_voltage(LnbState *lnb, int voltage, int64_t now_us);
void dish_set_tone(LnbState *lnb, bool on, int64_t now_us);
std::string dish_diseqc(const BusTiming &bus, LnbState *lnb, const uint8_t *msg, int len, int64_t now_us,
                        int64_t duration_us);
std::string dish_burst(const BusTiming &bus, LnbState *lnb, int burst, int64_t now_us, int64_t duration_us);

} // namespace dvbsim
