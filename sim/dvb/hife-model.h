// "/dev/hife": the board driver's blind scan by the demodulator of a tuner
// (AVL62X1 or Si2166), over the same dish as the frontends. A scan of a slice
// runs in the background for a time that grows with its span; the program
// polls for the number of carriers and then copies the result table.
#pragma once

#include "frontend-model.h"
#include "sim-config.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dvbsim {

// The driver's own request numbers on the receiver.
constexpr unsigned long hife_select_tuner = 0x40046F67;   // pointer to a 32-bit tuner number
constexpr unsigned long hife_scan = 0xC0146F65;           // pointer to five 32-bit words
constexpr unsigned long hife_results = 0x6F66;            // null: poll; else room for the table

struct HifeRecord {
    uint32_t word[8];
};

// One open descriptor: the tuner it is bound to and its scan.
struct HifeUnit {
    int tuner = -1;
    bool scanning = false;        // started and not stopped
    bool stalled = false;         // never ends
    int recount = 0;
    uint32_t words[5] = {};
    uint32_t low_khz = 0, high_khz = 0;   // the span the demodulator scans
    int64_t done_at_us = 0;
    bool table_ready = false;
    std::vector<HifeRecord> table;
};

// What all descriptors share: the description and the call counts for faults.
struct HifeDriver {
    const SimConfig *cfg = nullptr;
    std::map<std::string, uint64_t> calls;
};

// A request on descriptor fd: its result (0 or a count) or -errno.
// `frontends` are the emulated frontends by number, whose LNB state decides
// what the dish delivers.
int hife_ioctl(HifeDriver *driver, HifeUnit *unit, FrontendDevice *frontends, SimEnv *env, int fd,
               unsigned long request, void *arg);

// The span (kHz) a request of five words makes the demodulator scan.
void hife_span(HifeKind kind, const uint32_t *words, uint32_t *low_khz, uint32_t *high_khz);

// The result table of a finished scan over the frontend's current LNB state.
std::vector<HifeRecord> hife_table(const SimConfig &cfg, const FrontendConfig &fe, const LnbState &lnb,
                                   const HifeUnit &unit);

} // namespace dvbsim
