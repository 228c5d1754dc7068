// The description of a simulated receiver: frontends, dish, satellites,
// transponders, demodulator model, bus timings and injected faults.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dvbsim {

class SimEnv;

enum class Polarisation { H, V, L, R };

struct FrontendConfig {
    int number = 0;
    std::string name = "Zyn DVB-S2 Sim";
    int type = 0;                    // FE_QPSK
    std::vector<uint32_t> systems;   // SYS_* values
    uint32_t api = 0x050b;           // major << 8 | minor
    uint32_t caps = 0;
    uint32_t fmin = 950000, fmax = 2150000;          // kHz on satellite
    uint32_t srmin = 1000000, srmax = 45000000;      // symbols per second
};

struct Transponder {
    uint32_t rf_khz = 0;
    Polarisation pol = Polarisation::H;
    uint32_t sr_ksps = 0;
    uint32_t system = 0;             // SYS_DVBS or SYS_DVBS2
    int snr_mdb = 12000;             // carrier to noise, 0.001 dB
    int need_mdb = 4000;             // needed for a lock, 0.001 dB
    int satellite = 0;               // index into SimConfig::satellites
};

struct Satellite {
    std::string name;
    int committed = -1, uncommitted = -1, burst = -1;    // -1: no condition
    uint32_t lo_low_mhz = 9750, lo_high_mhz = 10600;      // equal: one oscillator
    int drift_khz = 0;
};

struct DemodModel {
    uint32_t sr_tol_pct = 4;
    uint32_t capture_pct = 30;
    uint32_t capture_max_khz = 7000;
    uint32_t lock_base_ms = 20;
    uint64_t lock_symbols = 1000000;
    uint32_t tuner_ms = 5;
    int xpd_mdb = 25000;
    uint32_t jitter_pct = 0;
    uint64_t seed = 1;
};

struct BusTiming {
    uint32_t tone_us = 1000, voltage_us = 1000;
    uint32_t byte_us = 13500, burst_us = 12500;
    uint32_t gap_ms = 15, powerup_ms = 100;
};

// The demodulator behind "/dev/hife" and how long its blind scan of a slice
// takes: scan_ms plus ms_per_mhz for every MHz of the span it scans. A table
// read answers with the number of records copied, or with 0 as drivers that
// keep to the usual convention for requests do.
enum class HifeKind { Avl62x1, Si2166 };

struct HifeConfig {
    bool present = false;
    HifeKind kind = HifeKind::Avl62x1;
    uint32_t scan_ms = 400, ms_per_mhz = 60;
    bool read_returns_zero = false;
};

// The tuner library stand-in's blind scan of a slice: scan_ms plus
// ms_per_mhz for every MHz of the slice.
struct TunerLibraryConfig {
    uint32_t scan_ms = 300, ms_per_mhz = 40;
};

// Fail, Hang and Delay act on the call itself; Stall (the scan started by a
// HIFE_SCAN call never ends) and Recount (its poll and its table read
// disagree by `delta` carriers) on what the call starts.
enum class FaultKind { Fail, Hang, Delay, Stall, Recount };

struct Fault {
    FaultKind kind = FaultKind::Fail;
    std::string request;       // request name, "open", or a tuner library entry point
    int frontend = -1;         // -1: every frontend (for "/dev/hife": the tuner selected)
    uint64_t from = 1, count = 0;  // count 0: every call from `from` on
    int error = 0;             // Fail: errno, or the status a library entry point returns
    uint32_t delay_ms = 0;     // Delay
    int delta = 0;             // Recount
};

// Whether fault f acts on call number n (counted from 1) of request on unit.
bool fault_matches(const Fault &f, std::string_view request, int unit, uint64_t n);

// Counts a call of request on unit in *calls and applies the faults that
// match it: -errno when one fails it, else 0 (hangs and delays wait inside).
// Stall and Recount only mark the scan a HIFE_SCAN call starts, in *stall
// and *recount when given.
int apply_faults(const std::vector<Fault> &faults, std::map<std::string, uint64_t> *calls, SimEnv *env,
                 const char *request, int unit, bool *stall = nullptr, int *recount = nullptr);

// The tuner library's entry points that faults can name.
bool is_library_entry(std::string_view name);

struct Denial {
    std::string path;
    bool read = false, write = false;
    int error = 13;            // EACCES
};

struct SimConfig {
    std::vector<FrontendConfig> frontends;
    HifeConfig hife;
    TunerLibraryConfig tuner_library;
    std::vector<Satellite> satellites;
    std::vector<Transponder> transponders;
    DemodModel demod;
    BusTiming bus;
    std::vector<Fault> faults;
    std::vector<Denial> denials;

    const FrontendConfig *frontend(int number) const;
};

// Parses a description; false with "LINE: message" in *err on the first bad line.
bool config_parse(std::string_view text, SimConfig *out, std::string *err);

// Error numbers by name ("EIO") or as a number; 0 when unknown.
int errno_from_name(std::string_view name);
const char *errno_name(int error);

char polarisation_letter(Polarisation pol);

} // namespace dvbsim
