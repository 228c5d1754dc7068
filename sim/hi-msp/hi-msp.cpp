// Stand-in for HiSilicon's tuner library (libhi_msp.so), which the scanner
// loads at run time on boards that have one: the nine entry points it looks
// up, over the DVB stand-in's simulated dish, clock and request log (the
// description named by ZYN_DVBSIM). README.md beside this file describes it.
// Built a second time without TUNER_BlindScanProcess, as a library that lacks
// an entry point.

#include "dish.h"
#include "sim-config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/dvb/frontend.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

// Plays a tuner library from one shared state record and a simulated dish. Each entry point takes
// the lock, lets faults() count the call and perhaps fail or delay it, checks what it was given,
// and reports through answer(), which logs the result. A scan needs Init, then Open, then both LNB
// calls; Close and DeInit undo these steps for a tuner. The scan plans its events under the lock,
// then plays them from a second thread while the caller waits.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace dvbsim;

namespace {

// The library's records as it defines them: 32-bit words in native order;
// the scan request ends with the callback's address.
using Callback = void (*)(uint32_t tuner, uint32_t event, void **data);

// The scan logs the six words ahead of the callback, so the count given to words_text there has to
// follow a change here. Polarisation, band and the two limits steer the plan; mode and reserved
// are only logged.
struct ScanRequest {
    uint32_t mode, polarisation, band, start_khz, end_khz, reserved;
    Callback callback;
};

// The callback gets this by address, so the layout is fixed: three words, two single bytes and two
// reserved bytes make 16.
struct TransponderRecord {
    uint32_t rf_khz, symbol_rate, polarisation;
    uint8_t cn_db, dvbs2, reserved[2];
};
static_assert(sizeof(TransponderRecord) == 16);

// Eight words in all, the count HI_UNF_TUNER_SetLNBConfig gives to take_record.
struct LnbRecord {
    uint32_t two_oscillators, lo_low_mhz, lo_high_mhz, reserved1, ku_band, reserved2[3];
};

// Statuses of this stand-in; 0 is success.
constexpr int32_t status_not_ready = -2;     // not initialised, tuner not open, LNB not set up or powered
constexpr int32_t status_bad_argument = -3;  // tuner above 7 or a null record

// The event kind decides what the callback's data points to: a 32-bit word for a status, a 16-bit
// percentage for progress, a TransponderRecord for a transponder.
constexpr uint32_t event_status = 0, event_progress = 1, event_transponder = 2;
constexpr uint32_t scan_running = 1, scan_finished = 2;

constexpr int tuners = 8;

struct Library {
    std::mutex lock;
    bool configured = false;
    SimConfig cfg;
    bool initialised = false;
    bool open[tuners] = {};
    bool powered[tuners] = {};
    bool lnb_set[tuners] = {};
    // Close and DeInit clear lnb_set but leave the record itself, so it counts only while lnb_set
    // is true.
    LnbRecord lnb[tuners] = {};
    std::map<std::string, uint64_t> calls;
};

Library lib;

void log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log(const char *format, ...)
{
    // The DVB stand-in's log, when it is preloaded.
    using LogFn = void (*)(const char *, ...);
    // Looked up at the first log call only; the answer is kept, null included.
    static LogFn fn = reinterpret_cast<LogFn>(dlsym(RTLD_DEFAULT, "zyn_dvbsim_log"));
    if (!fn)
        return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // Passed as an argument, so a percent sign in the finished line is not read as a format again.
    fn("%s", line);
}

void sleep_ms(int64_t ms)
{
    timespec ts = { time_t(ms / 1000), long(ms % 1000) * 1000000 };
    // nanosleep writes the time left back into ts, so a signal resumes the rest of the wait
    // instead of starting it over.
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void sleep_forever()
{
    for (;;)
        sleep_ms(1000000000);
}

// The same description as the DVB stand-in's, read on the first call.
void configure()
{
    if (lib.configured)
        return;
    // Set before the file is tried: with no variable or no readable file the default SimConfig
    // stays for the whole process.
    lib.configured = true;
    const char *path = getenv("ZYN_DVBSIM");
    if (!path || !*path)
        return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fd);
    std::string err;
    // Drops whatever a failed parse put into cfg, so that the defaults apply and not half a
    // description.
    if (!config_parse(text, &lib.cfg, &err))
        lib.cfg = SimConfig();
}

// Injected faults of an entry point: 0 to go on, else the status to return.
int32_t faults(const char *entry, int tuner)
{
    configure();
    // Counted before the arguments are checked and across all tuners, so the third Open is n = 3
    // whichever tuner it names and even if the earlier ones were refused.
    uint64_t n = ++lib.calls[entry];
    for (const Fault &f : lib.cfg.faults) {
        if (!fault_matches(f, entry, tuner, n))
            continue;
        switch (f.kind) {
        case FaultKind::Fail:
            log("fault lib req=%s status=%d", entry, f.error);
            return f.error;
        case FaultKind::Hang:
            log("fault lib req=%s hang", entry);
            // The entry points hold lib.lock here, so a hang stops the others too. As this call
            // never returns, control does not run on into the delay case.
            sleep_forever();
        case FaultKind::Delay:
            log("fault lib req=%s delay_ms=%u", entry, f.delay_ms);
            sleep_ms(f.delay_ms);
            // Leaves only the switch: a later fault that matches the same call can still fail it
            // after the delay.
            break;
        case FaultKind::Stall:
        case FaultKind::Recount:
            break;
        }
    }
    return 0;
}

// Gives the words as decimals with commas, such as 1,2,3. The record must hold at least count
// words, as all of them are copied.
std::string words_text(const void *record, size_t count)
{
    std::vector<uint32_t> words(count);
    memcpy(words.data(), record, count * sizeof(uint32_t));
    std::string text;
    for (uint32_t w : words)
        text += (text.empty() ? "" : ",") + std::to_string(w);
    return text;
}

// Logs and hands the status back, so a caller can do both in its return. The detail brings its own
// leading space, since the format puts none after the name.
int32_t answer(const char *entry, int32_t status, const std::string &detail = "")
{
    log("lib call=%s%s result=%d", entry, detail.c_str(), status);
    return status;
}

bool tuner_ok(uint32_t tuner)
{
    // The number is unsigned, so a negative one from the caller arrives as a huge one and is
    // refused like 8.
    return tuner < tuners;
}

} // namespace

EXPORT int32_t HI_UNF_TUNER_Init()
{
    std::lock_guard<std::mutex> hold(lib.lock);
    // This call names no tuner, so -1 goes to the fault matching.
    if (int32_t s = faults("HI_UNF_TUNER_Init", -1))
        return answer("HI_UNF_TUNER_Init", s);
    lib.initialised = true;
    return answer("HI_UNF_TUNER_Init", 0);
}

EXPORT int32_t HI_UNF_TUNER_DeInit()
{
    std::lock_guard<std::mutex> hold(lib.lock);
    if (int32_t s = faults("HI_UNF_TUNER_DeInit", -1))
        return answer("HI_UNF_TUNER_DeInit", s);
    lib.initialised = false;
    // A later Init does not bring these back: each tuner has to be opened and its LNB set up and
    // powered again.
    for (int t = 0; t < tuners; t++)
        lib.open[t] = lib.powered[t] = lib.lnb_set[t] = false;
    return answer("HI_UNF_TUNER_DeInit", 0);
}

EXPORT int32_t HI_UNF_TUNER_Open(uint32_t tuner)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    std::string detail = " tuner=" + std::to_string(tuner);
    if (int32_t s = faults("HI_UNF_TUNER_Open", int(tuner)))
        return answer("HI_UNF_TUNER_Open", s, detail);
    // Has to come before lib.open is indexed, as the arrays end at tuner 7.
    if (!tuner_ok(tuner))
        return answer("HI_UNF_TUNER_Open", status_bad_argument, detail);
    if (!lib.initialised)
        return answer("HI_UNF_TUNER_Open", status_not_ready, detail);
    lib.open[tuner] = true;
    return answer("HI_UNF_TUNER_Open", 0, detail);
}

EXPORT int32_t HI_UNF_TUNER_Close(uint32_t tuner)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    std::string detail = " tuner=" + std::to_string(tuner);
    if (int32_t s = faults("HI_UNF_TUNER_Close", int(tuner)))
        return answer("HI_UNF_TUNER_Close", s, detail);
    if (!tuner_ok(tuner))
        return answer("HI_UNF_TUNER_Close", status_bad_argument, detail);
    if (!lib.open[tuner])
        return answer("HI_UNF_TUNER_Close", status_not_ready, detail);
    lib.open[tuner] = lib.powered[tuner] = lib.lnb_set[tuner] = false;
    return answer("HI_UNF_TUNER_Close", 0, detail);
}

// The three set-up calls that take a record of words.
static int32_t take_record(const char *entry, uint32_t tuner, const void *record, size_t words)
{
    std::string detail = " tuner=" + std::to_string(tuner);
    if (int32_t s = faults(entry, int(tuner)))
        return answer(entry, s, detail);
    if (!tuner_ok(tuner) || !record)
        return answer(entry, status_bad_argument, detail);
    // Read only after the null check. A tuner that is not open still gets its record logged, which
    // a null record or bad tuner number does not.
    detail += " record=" + words_text(record, words);
    if (!lib.open[tuner])
        return answer(entry, status_not_ready, detail);
    return answer(entry, 0, detail);
}

EXPORT int32_t HI_UNF_TUNER_SetAttr(uint32_t tuner, const void *attributes)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    // All 8 words, 32 bytes, are read for the log; the values are not kept.
    return take_record("HI_UNF_TUNER_SetAttr", tuner, attributes, 8);
}

EXPORT int32_t HI_UNF_TUNER_SetSatAttr(uint32_t tuner, const void *attributes)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    // Here the record has to hold 10 words, 40 bytes.
    return take_record("HI_UNF_TUNER_SetSatAttr", tuner, attributes, 10);
}

EXPORT int32_t HI_UNF_TUNER_SetLNBConfig(uint32_t tuner, const LnbRecord *lnb)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    int32_t s = take_record("HI_UNF_TUNER_SetLNBConfig", tuner, lnb, 8);
    // Status 0 means that the tuner is in range and open and the record is not null, so both can
    // be used here.
    if (s == 0) {
        lib.lnb[tuner] = *lnb;
        lib.lnb_set[tuner] = true;
    }
    return s;
}

EXPORT int32_t HI_UNF_TUNER_SetLNBPower(uint32_t tuner, uint32_t power)
{
    std::lock_guard<std::mutex> hold(lib.lock);
    std::string detail = " tuner=" + std::to_string(tuner) + " power=" + std::to_string(power);
    if (int32_t s = faults("HI_UNF_TUNER_SetLNBPower", int(tuner)))
        return answer("HI_UNF_TUNER_SetLNBPower", s, detail);
    if (!tuner_ok(tuner))
        return answer("HI_UNF_TUNER_SetLNBPower", status_bad_argument, detail);
    if (!lib.open[tuner])
        return answer("HI_UNF_TUNER_SetLNBPower", status_not_ready, detail);
    lib.powered[tuner] = power != 0;
    return answer("HI_UNF_TUNER_SetLNBPower", 0, detail);
}

#ifndef ZYN_SIM_HI_MSP_PARTIAL
namespace {

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One event of a scan, due at a time from the scan's start.
struct Event {
    int64_t at_ms;
    uint32_t kind;
    uint32_t value;            // status or percent
    TransponderRecord record;  // a transponder
};

// Lives on the stack of TUNER_BlindScanProcess and is only borrowed by the thread, so that
// function must not return before the thread has ended.
struct Scan {
    uint32_t tuner;
    Callback callback;
    std::vector<Event> events;
    std::atomic<bool> done{ false };
};

void *deliver(void *arg)
{
    Scan *scan = static_cast<Scan *>(arg);
    int64_t start = now_ms();
    for (const Event &e : scan->events) {
        // Reckoned from the scan's start, so time spent in callbacks does not add up: an event due
        // at 300 ms and reached at 250 waits 50, and one already due goes out at once.
        int64_t wait = start + e.at_ms - now_ms();
        if (wait > 0)
            sleep_ms(wait);
        // The callback is pointed at copies that last for this one call, so a receiver must copy
        // what it wants to keep.
        uint32_t word = e.value;
        uint16_t percent = static_cast<uint16_t>(e.value);
        TransponderRecord record = e.record;
        void *data = e.kind == event_status     ? static_cast<void *>(&word)
                     : e.kind == event_progress ? static_cast<void *>(&percent)
                                                : static_cast<void *>(&record);
        scan->callback(scan->tuner, e.kind, &data);
    }
    scan->done = true;
    return nullptr;
}

// What the blind scan of the slice finds on the dish, with its events in time order.
std::vector<Event> plan_scan(uint32_t tuner, const ScanRequest &request, int64_t duration_ms)
{
    // Reads the shared state, so the caller has to hold lib.lock.
    const SimConfig &cfg = lib.cfg;
    const LnbRecord &lnb = lib.lnb[tuner];
    const bool high = request.band == 1 && lnb.two_oscillators;
    LnbState state;
    // Even polarisations, such as 0 and 2, give 18 volts and odd ones 13.
    state.voltage = request.polarisation % 2 == 0 ? SEC_VOLTAGE_18 : SEC_VOLTAGE_13;
    state.tone = high;
    state.power_since_us = 0;
    FrontendConfig fallback;
    const FrontendConfig *fe = cfg.frontend(int(tuner));
    const uint64_t lo_khz = uint64_t(high ? lnb.lo_high_mhz : lnb.lo_low_mhz) * 1000;
    // At least 1, as a slice with equal ends would otherwise divide by zero below.
    const uint32_t span = std::max<uint32_t>(request.end_khz - request.start_khz, 1);

    std::vector<Event> events;
    events.push_back({ 0, event_status, scan_running, {} });
    for (uint32_t p = 10; p <= 100; p += 10)
        events.push_back({ duration_ms * p / 100, event_progress, p, {} });
    for (const VisibleCarrier &c : dish_visible(cfg, fe ? *fe : fallback, state)) {
        const Transponder &tp = cfg.transponders[c.index];
        if (c.if_khz < request.start_khz || c.if_khz > request.end_khz || c.cn_mdb < tp.need_mdb)
            continue;
        TransponderRecord r = {};
        // Radio frequency as the library reckons it, from the oscillators it was given.
        uint64_t rf = lnb.ku_band ? lo_khz + c.if_khz : lo_khz - std::min<uint64_t>(lo_khz, c.if_khz);
        // With ku_band set, an oscillator at 9750 MHz and a carrier at 1200000 kHz give 10950000.
        // Without it, 5150 MHz and the same carrier give 3950000, and the difference stops at 0
        // instead of wrapping.
        r.rf_khz = static_cast<uint32_t>(std::min<uint64_t>(rf, UINT32_MAX));
        r.symbol_rate = tp.sr_ksps * 1000;
        r.polarisation = request.polarisation;
        r.cn_db = static_cast<uint8_t>(std::clamp(c.cn_mdb / 1000, 0, 255));
        r.dvbs2 = tp.system == SYS_DVBS2;
        // Placed by its position in the slice: at 1200000 kHz in a slice from 950000 to 1450000, a
        // scan of 2000 ms reports it at 1000.
        int64_t at = duration_ms * (c.if_khz - request.start_khz) / span;
        events.push_back({ at, event_transponder, 0, r });
    }
    events.push_back({ duration_ms, event_status, scan_finished, {} });
    // The sort has to be stable. Events due at the same time keep the order they were added in, so
    // the running status stays first, and at the end 100 percent and a carrier on the upper edge
    // still come before the finished status.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.at_ms < b.at_ms; });
    return events;
}

} // namespace

// Scans the slice on a thread of its own, which calls back with status,
// progress and transponders; returns when that thread is done.
EXPORT int32_t TUNER_BlindScanProcess(uint32_t tuner, const ScanRequest *request)
{
    const char *entry = "TUNER_BlindScanProcess";
    Scan scan;
    int64_t duration;
    {
        // Held for the checks and the plan only. It is released before the thread starts, so a
        // callback can call other entry points without blocking on it.
        std::lock_guard<std::mutex> hold(lib.lock);
        std::string detail = " tuner=" + std::to_string(tuner);
        if (int32_t s = faults(entry, int(tuner)))
            return answer(entry, s, detail);
        if (!tuner_ok(tuner) || !request || !request->callback)
            return answer(entry, status_bad_argument, detail);
        detail += " request=" + words_text(request, 6);
        if (!lib.open[tuner] || !lib.powered[tuner] || !lib.lnb_set[tuner])
            return answer(entry, status_not_ready, detail);
        const TunerLibraryConfig &t = lib.cfg.tuner_library;
        uint32_t span = request->end_khz > request->start_khz ? request->end_khz - request->start_khz : 0;
        // With scan_ms 500, ms_per_mhz 2 and a slice of 500000 kHz this is 500 + 2 * 500000 / 1000
        // = 1500 ms. A reversed slice has span 0 and takes scan_ms alone.
        duration = int64_t(t.scan_ms) + int64_t(t.ms_per_mhz) * span / 1000;
        scan.tuner = tuner;
        scan.callback = request->callback;
        scan.events = plan_scan(tuner, *request, duration);
        size_t found = std::count_if(scan.events.begin(), scan.events.end(),
                                     [](const Event &e) { return e.kind == event_transponder; });
        log("lib scan tuner=%u request=%s ms=%lld found=%zu", tuner, words_text(request, 6).c_str(),
            (long long)duration, found);
    }
    std::string detail = " tuner=" + std::to_string(tuner);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, deliver, &scan) != 0)
        return answer(entry, status_not_ready, detail);
    // Waiting in sleeps lets the DVB stand-in's virtual clock run on.
    while (!scan.done)
        sleep_ms(20);
    // The flag only says that the callbacks are over; the join makes sure the thread has ended
    // before scan goes out of scope.
    pthread_join(thread, nullptr);
    return answer(entry, 0, detail);
}
#endif
