// One emulated DVB API 5 satellite frontend: the requests a program sends on
// its descriptor, answered from the dish model, with the driver's argument
// checks, timings, event queue and injected faults. Knows nothing of
// interposition: time, waiting and the log come through SimEnv.
#pragma once

#include "dish.h"
#include "sim-config.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <linux/dvb/frontend.h>

namespace dvbsim {

class SimEnv {
public:
    virtual ~SimEnv() = default;
    virtual int64_t now_us() = 0;
    // Waits; `never` waits for good. May let other threads use the device.
    virtual void sleep_us(int64_t us) = 0;
    virtual void log(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

struct DtvCache {
    uint32_t delivery_system = 0;
    uint32_t frequency = 0, symbol_rate = 0;
    uint32_t inner_fec = FEC_AUTO, inversion = INVERSION_AUTO, modulation = QPSK;
    uint32_t rolloff = ROLLOFF_AUTO, pilot = PILOT_AUTO;
    uint32_t stream_id = NO_STREAM_ID_FILTER;
    bool stream_id_given = false;   // DTV_STREAM_ID since the last DTV_CLEAR
};

struct FrontendDevice {
    const SimConfig *cfg = nullptr;
    const FrontendConfig *fe = nullptr;
    DtvCache cache;
    LnbState lnb;

    bool tuned = false;
    int64_t tune_at_us = 0;
    uint32_t tune_if_khz = 0, tune_sr = 0, tune_system = 0;
    TunePlan plan;
    bool lock_reported = false;
    uint64_t tunes = 0;

    fe_status_t status = fe_status_t(0);
    int64_t evaluated_us = 0;
    std::deque<dvb_frontend_event> events;
    bool overflow = false;

    std::map<std::string, uint64_t> calls;   // per request name, for faults
    int writers = 0;                          // read-write descriptors open
};

void frontend_init(FrontendDevice *dev, const SimConfig *cfg, const FrontendConfig *fe);

// A request on a descriptor opened with `open_flags`: 0 or -errno.
int frontend_ioctl(FrontendDevice *dev, SimEnv *env, unsigned long request, void *arg, int open_flags);

// Injected faults of a request: 0 to go on, -errno to fail (hangs and delays
// wait inside).
int frontend_fault(FrontendDevice *dev, SimEnv *env, const char *request);

// Poll state: true when an event is queued. *next_change_us is the time of
// the next status change (`never` when none is due).
bool frontend_readable(FrontendDevice *dev, SimEnv *env, int64_t *next_change_us);

// The last read-write descriptor has been closed: the driver powers the LNB
// down and forgets the tuning.
void frontend_release(FrontendDevice *dev, SimEnv *env);

// Name of a request, null for one the frontend does not know.
const char *frontend_request_name(unsigned long request);

fe_status_t frontend_status_at(const FrontendDevice &dev, int64_t now_us);

} // namespace dvbsim
