/*
 * Simulates the driver side of a Linux DVB frontend device: ioctl requests go in, and timed status
 * bits, events, signal statistics and log lines come out. A tune or an LNB change has the dish
 * code compute a plan with microsecond offsets for signal, carrier, lock and timeout. Status is
 * then derived from the plan and the environment's clock rather than from a running timer, and
 * update turns the steps passed since the last look into queued events. frontend_init must run
 * first, since the other calls rely on the config pointers it stores. Setters write to a property
 * cache, which takes effect at the next tune.
 */
#include "frontend-model.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace dvbsim {

namespace {

// The kernel keeps a ring of 8 slots, one always free.
constexpr size_t event_capacity = 7;

// Serves only the tune log line. A system without a case here, such as SYS_ISDBS, is logged as
// "other" and still tunes normally.
const char *system_name(uint32_t sys)
{
    switch (sys) {
    case SYS_DVBS:
        return "DVBS";
    case SYS_DVBS2:
        return "DVBS2";
    case SYS_DSS:
        return "DSS";
    case SYS_TURBO:
        return "TURBO";
    case SYS_DVBC_ANNEX_A:
        return "DVBC_ANNEX_A";
    case SYS_DVBT:
        return "DVBT";
    case SYS_DVBT2:
        return "DVBT2";
    }
    return "other";
}

// Every value other than 13 V and 18 V reads as "off", so callers check the range first, as
// set_voltage does.
const char *voltage_name(int voltage)
{
    return voltage == SEC_VOLTAGE_13 ? "13" : voltage == SEC_VOLTAGE_18 ? "18" : "off";
}

// Decides whether tune checks the symbol rate; for other systems the configured symbol rate limits
// are ignored.
bool is_satellite_system(uint32_t sys)
{
    return sys == SYS_DVBS || sys == SYS_DVBS2 || sys == SYS_DSS || sys == SYS_TURBO || sys == SYS_ISDBS;
}

// Takes a positive errno, logs it with the request name and returns it negated, so handlers can
// return the result directly. Paths that return a negative errno without this call, such as
// -EWOULDBLOCK in get_event, leave no error line in the log.
int fail(SimEnv *env, const FrontendDevice *dev, const char *req, int error)
{
    env->log("error fe=%d req=%s errno=%s", dev->fe->number, req, errno_name(error));
    return -error;
}

void push_event(FrontendDevice *dev, fe_status_t status)
{
    // A full queue loses its oldest event, not the new one. With seven queued, the eighth pushes
    // out the first and sets overflow, which get_event reports before it hands out the remaining
    // seven.
    if (dev->events.size() >= event_capacity) {
        dev->events.pop_front();
        dev->overflow = true;
    }
    dvb_frontend_event ev = {};
    ev.status = status;
    // A negative plan.tp means that no transponder was found, so it must be ruled out before it is
    // used as an index below.
    bool locked = (status & FE_HAS_LOCK) && dev->plan.tp >= 0;
    // A locked event carries what the tuner found, an unlocked one what the program asked for. The
    // config holds ksps and the API wants symbols per second, so 27500 becomes 27500000.
    ev.parameters.frequency = locked ? dev->plan.tp_if_khz : dev->cache.frequency;
    ev.parameters.inversion = static_cast<fe_spectral_inversion_t>(dev->cache.inversion);
    ev.parameters.u.qpsk.symbol_rate =
        locked ? dev->cfg->transponders[dev->plan.tp].sr_ksps * 1000 : dev->cache.symbol_rate;
    ev.parameters.u.qpsk.fec_inner = static_cast<fe_code_rate_t>(dev->cache.inner_fec);
    dev->events.push_back(ev);
}

// Brings status and event queue up to now, one event per status change.
void update(FrontendDevice *dev, int64_t now_us)
{
    // With no tuning there are no steps to replay, but evaluated_us still moves on, so that a
    // later tune does not start from an old time.
    if (!dev->tuned) {
        dev->evaluated_us = now_us;
        return;
    }
    const TunePlan &p = dev->plan;
    int64_t points[] = { p.signal_us, p.carrier_us, p.lock_us, p.timeout_us };
    // Sorting puts the events in time order whatever the order of the plan's offsets, and moves
    // never to the end, where the loop can stop.
    std::sort(std::begin(points), std::end(points));
    for (int64_t offset : points) {
        if (offset == never)
            break;
        int64_t at = dev->tune_at_us + offset;
        // Handles only steps after the last evaluation and up to now, so none is queued twice.
        // With a tune at 1000, offsets 50, 100 and 200, and evaluated_us at 1000, a call at 1120
        // handles 1050 and 1100 and leaves 1200 for later.
        if (at <= dev->evaluated_us || at > now_us)
            continue;
        // Evaluated at the time of the step, not at now_us, so a late call still yields each
        // intermediate status as its own event.
        fe_status_t s = frontend_status_at(*dev, at);
        if (s != dev->status) {
            dev->status = s;
            push_event(dev, s);
        }
    }
    // The max keeps evaluated_us from moving backwards if a caller passes an earlier time.
    dev->evaluated_us = std::max(dev->evaluated_us, now_us);
}

// Logs a lock when the program learns of it through FE_READ_STATUS or FE_GET_EVENT, not when it
// happens. lock_reported limits this to one line per acquisition, and acquire resets it.
void note_lock(FrontendDevice *dev, SimEnv *env, fe_status_t status)
{
    if (!(status & FE_HAS_LOCK) || dev->lock_reported || dev->plan.tp < 0)
        return;
    dev->lock_reported = true;
    const Transponder &tp = dev->cfg->transponders[dev->plan.tp];
    env->log("locked fe=%d rf=%u pol=%c sr=%u", dev->fe->number, tp.rf_khz, polarisation_letter(tp.pol), tp.sr_ksps);
}

// Acquisition from now with the current LNB state; `logged` for a program's
// tuning, not for a re-acquisition after an LNB change.
void acquire(FrontendDevice *dev, SimEnv *env, bool logged)
{
    int64_t now = env->now_us();
    // Must come before the plan is replaced: steps already passed under the old plan are queued
    // here and could not be worked out afterwards.
    update(dev, now);
    std::vector<VisibleCarrier> visible = dish_visible(*dev->cfg, *dev->fe, dev->lnb);
    // The tune counter is passed along with the request. A re-acquisition after an LNB change
    // passes the same count again, because only tune raises it.
    dev->plan = dish_plan_tune(*dev->cfg, visible, dev->tune_if_khz, dev->tune_sr, dev->tune_system, dev->tunes);
    dev->tune_at_us = now;
    dev->evaluated_us = now;
    dev->lock_reported = false;
    // update skips steps at or before evaluated_us, which is now equal to the start time, so the
    // status at offset 0 has to be compared here. This is also where a lock lost through an LNB
    // change becomes an event.
    fe_status_t s = frontend_status_at(*dev, now);
    if (s != dev->status) {
        dev->status = s;
        push_event(dev, s);
    }
    if (!logged)
        return;
    // Sixteen bytes hold the ten digits of the largest 32-bit number with room to spare.
    char stream[16];
    if (!dev->cache.stream_id_given)
        strcpy(stream, "none");
    else
        snprintf(stream, sizeof stream, "%u", dev->cache.stream_id);
    const LnbState &lnb = dev->lnb;
    // The supply voltage selects the polarisation: 13 V is logged as V and 18 V as H.
    const char *pol = lnb.voltage == SEC_VOLTAGE_OFF ? "off" : lnb.voltage == SEC_VOLTAGE_18 ? "H" : "V";
    std::string sats;
    for (const VisibleCarrier &c : visible) {
        const std::string &name = dev->cfg->satellites[dev->cfg->transponders[c.index].satellite].name;
        if (sats.find(name) == std::string::npos)
            sats += (sats.empty() ? "" : ",") + name;
    }
    // A dash keeps the sat field from being empty when the dish sees no carrier.
    if (sats.empty())
        sats = "-";
    char head[256];
    snprintf(head, sizeof head, "tune fe=%d if=%u sr=%u sys=%s stream=%s pol=%s band=%s sat=%s", dev->fe->number,
             dev->tune_if_khz, dev->tune_sr, system_name(dev->tune_system), stream, pol, lnb.tone ? "high" : "low",
             sats.c_str());
    if (dev->plan.tp < 0) {
        env->log("%s result=none", head);
        return;
    }
    const Transponder &tp = dev->cfg->transponders[dev->plan.tp];
    env->log("%s result=lock rf=%u tp_if=%u tp_pol=%c tp_sr=%u lock_us=%lld", head, tp.rf_khz, dev->plan.tp_if_khz,
             polarisation_letter(tp.pol), tp.sr_ksps, (long long)dev->plan.lock_us);
}

// Restarts the acquisition after any voltage, tone or DiSEqC call, even if the LNB state ends up
// the same. An untuned device needs nothing, since the next tune reads the LNB state itself.
void lnb_changed(FrontendDevice *dev, SimEnv *env)
{
    if (dev->tuned)
        acquire(dev, env, false);
}

// Checks the cached request, copies it into the tune fields and starts the acquisition. The copy
// matters: later property writes change the cache, but a re-acquisition still uses the values of
// the last tune.
int tune(FrontendDevice *dev, SimEnv *env, const char *req)
{
    const FrontendConfig &fe = *dev->fe;
    const DtvCache &c = dev->cache;
    // Both checks come before any state changes, so a rejected tune leaves the running one and its
    // events untouched.
    if (c.frequency < fe.fmin || c.frequency > fe.fmax)
        return fail(env, dev, req, EINVAL);
    if (is_satellite_system(c.delivery_system) && (c.symbol_rate < fe.srmin || c.symbol_rate > fe.srmax))
        return fail(env, dev, req, EINVAL);
    dev->tunes++;
    dev->tune_if_khz = c.frequency;
    dev->tune_sr = c.symbol_rate;
    dev->tune_system = c.delivery_system;
    // As the kernel does: forget queued events and queue one with status 0.
    update(dev, env->now_us());
    // Clearing comes after update, which has moved evaluated_us up to this moment. Without that,
    // setting tuned would let the update inside acquire replay old steps of the previous plan as
    // new events.
    dev->events.clear();
    dev->tuned = true;
    dev->status = fe_status_t(0);
    push_event(dev, dev->status);
    acquire(dev, env, true);
    return 0;
}

// Resets every cached property except the delivery system, which therefore survives DTV_CLEAR.
void clear_cache(DtvCache *c)
{
    uint32_t sys = c->delivery_system;
    *c = DtvCache();
    c->delivery_system = sys;
}

int set_voltage(FrontendDevice *dev, SimEnv *env, unsigned long value, const char *req)
{
    if (value != SEC_VOLTAGE_13 && value != SEC_VOLTAGE_18 && value != SEC_VOLTAGE_OFF)
        return fail(env, dev, req, EINVAL);
    uint32_t us = dev->cfg->bus.voltage_us;
    env->log("voltage fe=%d %s us=%u", dev->fe->number, voltage_name(int(value)), us);
    // The new voltage and the restarted acquisition take effect before the sleep, so the time the
    // caller spends blocked already counts towards the lock. set_tone, send_master_cmd and
    // send_burst use the same order.
    dish_set_voltage(&dev->lnb, int(value), env->now_us());
    lnb_changed(dev, env);
    env->sleep_us(us);
    return 0;
}

int set_tone(FrontendDevice *dev, SimEnv *env, unsigned long value, const char *req)
{
    if (value != SEC_TONE_ON && value != SEC_TONE_OFF)
        return fail(env, dev, req, EINVAL);
    uint32_t us = dev->cfg->bus.tone_us;
    env->log("tone fe=%d %s us=%u", dev->fe->number, value == SEC_TONE_ON ? "on" : "off", us);
    dish_set_tone(&dev->lnb, value == SEC_TONE_ON, env->now_us());
    lnb_changed(dev, env);
    env->sleep_us(us);
    return 0;
}

// Applies one property. Most commands only fill the cache, while DTV_TUNE, DTV_VOLTAGE and
// DTV_TONE act at once, so in a list DTV_TUNE has to follow the values it should use.
int set_property(FrontendDevice *dev, SimEnv *env, dtv_property *p, const char *req)
{
    DtvCache &c = dev->cache;
    uint32_t v = p->u.data;
    switch (p->cmd) {
    case DTV_CLEAR:
        clear_cache(&c);
        return 0;
    case DTV_TUNE:
        return tune(dev, env, req);
    case DTV_DELIVERY_SYSTEM:
        // Accepts only systems configured for this frontend, so the cache cannot be set to one
        // that FE_GET_PROPERTY does not list.
        if (std::find(dev->fe->systems.begin(), dev->fe->systems.end(), v) == dev->fe->systems.end())
            return fail(env, dev, req, EINVAL);
        c.delivery_system = v;
        return 0;
    case DTV_FREQUENCY:
        c.frequency = v;
        return 0;
    case DTV_SYMBOL_RATE:
        c.symbol_rate = v;
        return 0;
    case DTV_INNER_FEC:
        // The value is unsigned, so one comparison with the last allowed enumerator covers the
        // whole range. The same holds for the enum properties below.
        if (v > FEC_7_15)
            return fail(env, dev, req, EINVAL);
        c.inner_fec = v;
        return 0;
    case DTV_INVERSION:
        if (v > INVERSION_AUTO)
            return fail(env, dev, req, EINVAL);
        c.inversion = v;
        return 0;
    case DTV_MODULATION:
        if (v > APSK_64_L)
            return fail(env, dev, req, EINVAL);
        c.modulation = v;
        return 0;
    case DTV_ROLLOFF:
        if (v > ROLLOFF_5)
            return fail(env, dev, req, EINVAL);
        c.rolloff = v;
        return 0;
    case DTV_PILOT:
        if (v > PILOT_AUTO)
            return fail(env, dev, req, EINVAL);
        c.pilot = v;
        return 0;
    case DTV_STREAM_ID:
        c.stream_id = v;
        // Records that an ID was set, because no number could stand for "none" in the tune log;
        // DTV_CLEAR drops the flag again.
        c.stream_id_given = true;
        return 0;
    case DTV_VOLTAGE:
        return set_voltage(dev, env, v, req);
    case DTV_TONE:
        return set_tone(dev, env, v, req);
    }
    return fail(env, dev, req, EINVAL);
}

// Fills a statistic with a single entry. Decibel values go to the signed field and counters to the
// unsigned one; an unavailable statistic is marked as such and set to zero.
void stat_one(dtv_fe_stats *st, bool available, fecap_scale_params scale, int64_t value)
{
    st->len = 1;
    st->stat[0].scale = available ? scale : FE_SCALE_NOT_AVAILABLE;
    if (scale == FE_SCALE_DECIBEL)
        st->stat[0].svalue = available ? value : 0;
    else
        st->stat[0].uvalue = available ? uint64_t(value) : 0;
}

// Reads one property. The status is computed for the present moment without calling update, so
// reading properties queues no events.
int get_property(FrontendDevice *dev, SimEnv *env, dtv_property *p, const char *req)
{
    const DtvCache &c = dev->cache;
    fe_status_t s = frontend_status_at(*dev, env->now_us());
    bool locked = (s & FE_HAS_LOCK) && dev->plan.tp >= 0;
    // Non-null only while locked. Delivery system, frequency and symbol rate then come from the
    // carrier found; FEC, modulation and the other tuning parameters are read back from the cache.
    const Transponder *tp = locked ? &dev->cfg->transponders[dev->plan.tp] : nullptr;
    switch (p->cmd) {
    case DTV_API_VERSION:
        p->u.data = dev->fe->api;
        return 0;
    case DTV_ENUM_DELSYS: {
        // Clips the list to the size of the API's fixed buffer.
        size_t n = std::min(dev->fe->systems.size(), sizeof p->u.buffer.data);
        for (size_t i = 0; i < n; i++)
            p->u.buffer.data[i] = static_cast<uint8_t>(dev->fe->systems[i]);
        p->u.buffer.len = static_cast<uint32_t>(n);
        return 0;
    }
    case DTV_DELIVERY_SYSTEM:
        p->u.data = tp ? tp->system : c.delivery_system;
        return 0;
    case DTV_FREQUENCY:
        p->u.data = tp ? dev->plan.tp_if_khz : c.frequency;
        return 0;
    case DTV_SYMBOL_RATE:
        p->u.data = tp ? tp->sr_ksps * 1000 : c.symbol_rate;
        return 0;
    case DTV_INNER_FEC:
        p->u.data = c.inner_fec;
        return 0;
    case DTV_INVERSION:
        p->u.data = c.inversion;
        return 0;
    case DTV_MODULATION:
        p->u.data = c.modulation;
        return 0;
    case DTV_ROLLOFF:
        p->u.data = c.rolloff;
        return 0;
    case DTV_PILOT:
        p->u.data = c.pilot;
        return 0;
    case DTV_STREAM_ID:
        p->u.data = c.stream_id;
        return 0;
    case DTV_BANDWIDTH_HZ:
        p->u.data = 0;
        return 0;
    case DTV_VOLTAGE:
        p->u.data = static_cast<uint32_t>(dev->lnb.voltage);
        return 0;
    case DTV_TONE:
        p->u.data = dev->lnb.tone ? SEC_TONE_ON : SEC_TONE_OFF;
        return 0;
    case DTV_STAT_SIGNAL_STRENGTH: {
        // dBm at the tuner input: a noise floor, or the carrier.
        int64_t dbm = (s & FE_HAS_SIGNAL) ? -65000 + dev->plan.cn_mdb : -90000;
        // Decibel statistics are in thousandths, so a carrier with cn_mdb 12000 gives -53000,
        // which is -53 dBm, and the noise floor is -90 dBm. The value is available even without a
        // signal.
        stat_one(&p->u.st, true, FE_SCALE_DECIBEL, dbm);
        return 0;
    }
    case DTV_STAT_CNR:
        stat_one(&p->u.st, locked, FE_SCALE_DECIBEL, dev->plan.cn_mdb);
        return 0;
    case DTV_STAT_PRE_ERROR_BIT_COUNT:
    case DTV_STAT_POST_ERROR_BIT_COUNT:
    case DTV_STAT_ERROR_BLOCK_COUNT:
        // Error counters are available only during a lock and stay at zero.
        stat_one(&p->u.st, locked, FE_SCALE_COUNTER, 0);
        return 0;
    case DTV_STAT_PRE_TOTAL_BIT_COUNT:
    case DTV_STAT_POST_TOTAL_BIT_COUNT:
    case DTV_STAT_TOTAL_BLOCK_COUNT: {
        // Bits or blocks since the lock at the carrier's rate.
        int64_t since = locked ? env->now_us() - dev->tune_at_us - dev->plan.lock_us : 0;
        // Microseconds times ksps divided by 1000 gives symbols, counted at two bits each. One
        // second at 27500 ksps makes 55000000 bits.
        uint64_t bits = tp ? uint64_t(std::max<int64_t>(since, 0)) * tp->sr_ksps * 2 / 1000 : 0;
        // A block is a 188-byte transport stream packet, so 55000000 bits make 36569 blocks.
        uint64_t value = p->cmd == DTV_STAT_TOTAL_BLOCK_COUNT ? bits / (188 * 8) : bits;
        stat_one(&p->u.st, locked, FE_SCALE_COUNTER, int64_t(value));
        return 0;
    }
    }
    return fail(env, dev, req, EINVAL);
}

// Runs the entries in order and stops at the first failure. Entries before it stay applied;
// nothing is rolled back.
int property_list(FrontendDevice *dev, SimEnv *env, void *arg, bool set, const char *req)
{
    auto *list = static_cast<dtv_properties *>(arg);
    if (!list)
        return fail(env, dev, req, EFAULT);
    if (list->num == 0 || list->num > DTV_IOCTL_MAX_MSGS)
        return fail(env, dev, req, EINVAL);
    if (!list->props)
        return fail(env, dev, req, EFAULT);
    for (uint32_t i = 0; i < list->num; i++) {
        int r = set ? set_property(dev, env, &list->props[i], req) : get_property(dev, env, &list->props[i], req);
        if (r < 0)
            return r;
    }
    return 0;
}

int send_master_cmd(FrontendDevice *dev, SimEnv *env, const dvb_diseqc_master_cmd *cmd, const char *req)
{
    if (!cmd)
        return fail(env, dev, req, EFAULT);
    // A DiSEqC message has three to six bytes. The upper limit also protects the hex buffer below:
    // six bytes need twelve digits and a terminator.
    if (cmd->msg_len < 3 || cmd->msg_len > sizeof cmd->msg)
        return fail(env, dev, req, EINVAL);
    // Bus time grows with the length: at a byte_us of 13500, four bytes take 54000 us. The dish
    // code gets the start and the duration, and the caller then sleeps that long.
    int64_t us = int64_t(cmd->msg_len) * dev->cfg->bus.byte_us;
    int64_t now = env->now_us();
    std::string result = dish_diseqc(dev->cfg->bus, &dev->lnb, cmd->msg, cmd->msg_len, now, us);
    char hex[16] = "";
    for (int i = 0; i < cmd->msg_len; i++)
        snprintf(hex + 2 * i, 3, "%02x", cmd->msg[i]);
    env->log("diseqc fe=%d %s us=%lld result=%s", dev->fe->number, hex, (long long)us, result.c_str());
    lnb_changed(dev, env);
    env->sleep_us(us);
    return 0;
}

int send_burst(FrontendDevice *dev, SimEnv *env, unsigned long value, const char *req)
{
    if (value != SEC_MINI_A && value != SEC_MINI_B)
        return fail(env, dev, req, EINVAL);
    int64_t us = dev->cfg->bus.burst_us;
    std::string result = dish_burst(dev->cfg->bus, &dev->lnb, int(value), env->now_us(), us);
    env->log("burst fe=%d %c us=%lld result=%s", dev->fe->number, value == SEC_MINI_A ? 'A' : 'B', (long long)us,
             result.c_str());
    lnb_changed(dev, env);
    env->sleep_us(us);
    return 0;
}

// Hands out the oldest event, waiting for one unless the descriptor is non-blocking. An overflow
// is reported once, ahead of the events that are still queued.
int get_event(FrontendDevice *dev, SimEnv *env, dvb_frontend_event *out, int open_flags, const char *req)
{
    if (!out)
        return fail(env, dev, req, EFAULT);
    for (;;) {
        int64_t next;
        // Called for its side effects: it brings the queue up to date and gives the time of the
        // next status change. The checks below read the queue and the overflow flag directly.
        frontend_readable(dev, env, &next);
        if (dev->overflow) {
            dev->overflow = false;
            return -EOVERFLOW;
        }
        if (!dev->events.empty())
            break;
        if (open_flags & O_NONBLOCK)
            return -EWOULDBLOCK;
        // Blocking read: wait for the next status change, or look again
        // now and then for a tuning from another thread.
        int64_t now = env->now_us();
        // Sleeps right up to the next step, at least 1 us so that the clock can advance. With
        // nothing scheduled it looks again every 100 ms.
        env->sleep_us(next == never ? 100000 : std::max<int64_t>(next - now, 1));
    }
    *out = dev->events.front();
    dev->events.pop_front();
    note_lock(dev, env, out->status);
    return 0;
}

// Older interface on top of the same cache. It overwrites only these four fields, so the delivery
// system and the rest keep their last values for the tune.
int legacy_set_frontend(FrontendDevice *dev, SimEnv *env, const dvb_frontend_parameters *p, const char *req)
{
    if (!p)
        return fail(env, dev, req, EFAULT);
    DtvCache &c = dev->cache;
    c.frequency = p->frequency;
    c.inversion = p->inversion;
    c.symbol_rate = p->u.qpsk.symbol_rate;
    c.inner_fec = p->u.qpsk.fec_inner;
    return tune(dev, env, req);
}

int legacy_get_frontend(FrontendDevice *dev, SimEnv *env, dvb_frontend_parameters *p, const char *req)
{
    if (!p)
        return fail(env, dev, req, EFAULT);
    // Going through get_property gives the older interface the same rule: the found carrier's
    // values while locked, the requested ones otherwise.
    dtv_property props[] = { { .cmd = DTV_FREQUENCY }, { .cmd = DTV_SYMBOL_RATE } };
    get_property(dev, env, &props[0], req);
    get_property(dev, env, &props[1], req);
    *p = {};
    p->frequency = props[0].u.data;
    p->inversion = static_cast<fe_spectral_inversion_t>(dev->cache.inversion);
    p->u.qpsk.symbol_rate = props[1].u.data;
    p->u.qpsk.fec_inner = static_cast<fe_code_rate_t>(dev->cache.inner_fec);
    return 0;
}

void fill_info(const FrontendDevice *dev, dvb_frontend_info *info)
{
    const FrontendConfig &fe = *dev->fe;
    *info = {};
    // snprintf cuts a long configured name to the field and keeps it terminated.
    snprintf(info->name, sizeof info->name, "%s", fe.name.c_str());
    info->type = static_cast<fe_type_t>(fe.type);
    info->frequency_min = fe.fmin;
    info->frequency_max = fe.fmax;
    info->symbol_rate_min = fe.srmin;
    info->symbol_rate_max = fe.srmax;
    info->caps = static_cast<fe_caps_t>(fe.caps);
}

} // namespace

// Derives the status from the plan alone and changes nothing, so it can be asked about any moment.
// Each stage also sets the bits of the stages before it. With signal at 100, carrier at 200 and
// lock at 300, an offset of 250 gives signal and carrier.
fe_status_t frontend_status_at(const FrontendDevice &dev, int64_t now_us)
{
    if (!dev.tuned)
        return fe_status_t(0);
    const TunePlan &p = dev.plan;
    int64_t offset = now_us - dev.tune_at_us;
    unsigned s = 0;
    if (offset >= p.signal_us)
        s |= FE_HAS_SIGNAL;
    if (offset >= p.carrier_us)
        s |= FE_HAS_SIGNAL | FE_HAS_CARRIER;
    if (offset >= p.lock_us)
        s |= FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;
    if (offset >= p.timeout_us)
        s |= FE_TIMEDOUT;
    return fe_status_t(s);
}

// Resets the device and stores both pointers without copying what they point to, so the config
// must outlive the device. The first configured system becomes the default.
void frontend_init(FrontendDevice *dev, const SimConfig *cfg, const FrontendConfig *fe)
{
    *dev = FrontendDevice();
    dev->cfg = cfg;
    dev->fe = fe;
    dev->cache.delivery_system = fe->systems.empty() ? 0 : fe->systems.front();
}

// Names requests for the log and for fault matching, and also acts as the list of known requests:
// nullptr makes frontend_ioctl return -ENOTTY. A new request therefore needs an entry here as well
// as a case there.
const char *frontend_request_name(unsigned long request)
{
    switch (request) {
    case FE_GET_INFO:
        return "FE_GET_INFO";
    case FE_SET_PROPERTY:
        return "FE_SET_PROPERTY";
    case FE_GET_PROPERTY:
        return "FE_GET_PROPERTY";
    case FE_GET_EVENT:
        return "FE_GET_EVENT";
    case FE_READ_STATUS:
        return "FE_READ_STATUS";
    case FE_READ_SNR:
        return "FE_READ_SNR";
    case FE_READ_BER:
        return "FE_READ_BER";
    case FE_READ_SIGNAL_STRENGTH:
        return "FE_READ_SIGNAL_STRENGTH";
    case FE_READ_UNCORRECTED_BLOCKS:
        return "FE_READ_UNCORRECTED_BLOCKS";
    case FE_SET_TONE:
        return "FE_SET_TONE";
    case FE_SET_VOLTAGE:
        return "FE_SET_VOLTAGE";
    case FE_ENABLE_HIGH_LNB_VOLTAGE:
        return "FE_ENABLE_HIGH_LNB_VOLTAGE";
    case FE_DISEQC_SEND_MASTER_CMD:
        return "FE_DISEQC_SEND_MASTER_CMD";
    case FE_DISEQC_SEND_BURST:
        return "FE_DISEQC_SEND_BURST";
    case FE_DISEQC_RESET_OVERLOAD:
        return "FE_DISEQC_RESET_OVERLOAD";
    case FE_DISEQC_RECV_SLAVE_REPLY:
        return "FE_DISEQC_RECV_SLAVE_REPLY";
    case FE_SET_FRONTEND:
        return "FE_SET_FRONTEND";
    case FE_GET_FRONTEND:
        return "FE_GET_FRONTEND";
    case FE_SET_FRONTEND_TUNE_MODE:
        return "FE_SET_FRONTEND_TUNE_MODE";
    }
    return nullptr;
}

// Applies the configured faults to one call, using call state kept in the device. A negative
// result ends the ioctl before its handler runs.
int frontend_fault(FrontendDevice *dev, SimEnv *env, const char *request)
{
    return apply_faults(dev->cfg->faults, &dev->calls, env, request, dev->fe->number);
}

// Checks in a fixed order: known request, access mode, faults, then the handler. A read-only
// descriptor is limited to requests that only read; FE_GET_EVENT is refused there although its
// direction is read, because it takes an event off the queue.
int frontend_ioctl(FrontendDevice *dev, SimEnv *env, unsigned long request, void *arg, int open_flags)
{
    const char *req = frontend_request_name(request);
    if (!req)
        return -ENOTTY;
    // The kernel's rule for descriptors opened read-only.
    if ((open_flags & O_ACCMODE) == O_RDONLY &&
        (_IOC_DIR(request) != _IOC_READ || request == FE_GET_EVENT || request == FE_DISEQC_RECV_SLAVE_REPLY))
        return fail(env, dev, req, EPERM);
    int r = frontend_fault(dev, env, req);
    if (r < 0)
        return r;
    // The tone, voltage and burst requests carry their value in the argument itself, so it must
    // not be dereferenced for them.
    unsigned long value = reinterpret_cast<unsigned long>(arg);
    switch (request) {
    case FE_GET_INFO:
        if (!arg)
            return fail(env, dev, req, EFAULT);
        env->log("info fe=%d", dev->fe->number);
        fill_info(dev, static_cast<dvb_frontend_info *>(arg));
        return 0;
    case FE_SET_PROPERTY:
        return property_list(dev, env, arg, true, req);
    case FE_GET_PROPERTY:
        return property_list(dev, env, arg, false, req);
    case FE_GET_EVENT:
        return get_event(dev, env, static_cast<dvb_frontend_event *>(arg), open_flags, req);
    case FE_READ_STATUS: {
        if (!arg)
            return fail(env, dev, req, EFAULT);
        int64_t now = env->now_us();
        // Queues the events up to the same moment that is reported, so the status returned and the
        // event queue agree.
        update(dev, now);
        fe_status_t s = frontend_status_at(*dev, now);
        *static_cast<fe_status_t *>(arg) = s;
        note_lock(dev, env, s);
        return 0;
    }
    case FE_READ_SNR: {
        if (!arg)
            return fail(env, dev, req, EFAULT);
        bool locked = frontend_status_at(*dev, env->now_us()) & FE_HAS_LOCK;
        // Converts thousandths of a dB to steps of 1/256 dB: 12000 becomes 3072. The clamp keeps
        // the result within the 16-bit output.
        int64_t snr = locked ? std::clamp<int64_t>(int64_t(dev->plan.cn_mdb) * 256 / 1000, 0, 0xffff) : 0;
        *static_cast<uint16_t *>(arg) = static_cast<uint16_t>(snr);
        return 0;
    }
    case FE_READ_SIGNAL_STRENGTH: {
        if (!arg)
            return fail(env, dev, req, EFAULT);
        bool signal = frontend_status_at(*dev, env->now_us()) & FE_HAS_SIGNAL;
        // Maps the carrier-to-noise value onto a 16-bit level: 12000 gives 32768 + 24000 = 56768.
        // 0x1000 is both the level without a signal and the lowest one with it.
        int64_t level = signal ? std::clamp<int64_t>(0x8000 + int64_t(dev->plan.cn_mdb) * 2, 0x1000, 0xffff) : 0x1000;
        *static_cast<uint16_t *>(arg) = static_cast<uint16_t>(level);
        return 0;
    }
    case FE_READ_BER:
    case FE_READ_UNCORRECTED_BLOCKS:
        if (!arg)
            return fail(env, dev, req, EFAULT);
        *static_cast<uint32_t *>(arg) = 0;
        return 0;
    case FE_SET_TONE:
        return set_tone(dev, env, value, req);
    case FE_SET_VOLTAGE:
        return set_voltage(dev, env, value, req);
    // These requests succeed without changing the device or writing a log line.
    case FE_ENABLE_HIGH_LNB_VOLTAGE:
    case FE_DISEQC_RESET_OVERLOAD:
    case FE_SET_FRONTEND_TUNE_MODE:
        return 0;
    case FE_DISEQC_SEND_MASTER_CMD:
        return send_master_cmd(dev, env, static_cast<const dvb_diseqc_master_cmd *>(arg), req);
    case FE_DISEQC_SEND_BURST:
        return send_burst(dev, env, value, req);
    case FE_DISEQC_RECV_SLAVE_REPLY:
        return -EOPNOTSUPP;
    case FE_SET_FRONTEND:
        return legacy_set_frontend(dev, env, static_cast<const dvb_frontend_parameters *>(arg), req);
    case FE_GET_FRONTEND:
        return legacy_get_frontend(dev, env, static_cast<dvb_frontend_parameters *>(arg), req);
    }
    return -ENOTTY;
}

// Tells whether FE_GET_EVENT would return at once; a pending overflow counts, since it is reported
// too. next_change_us receives the absolute time of the next step, or never, so a caller knows how
// long to wait.
bool frontend_readable(FrontendDevice *dev, SimEnv *env, int64_t *next_change_us)
{
    int64_t now = env->now_us();
    update(dev, now);
    *next_change_us = never;
    if (dev->tuned) {
        const TunePlan &p = dev->plan;
        for (int64_t offset : { p.signal_us, p.carrier_us, p.lock_us, p.timeout_us }) {
            // Steps due exactly now were already handled by update, so only later ones count.
            if (offset != never && dev->tune_at_us + offset > now)
                *next_change_us = std::min(*next_change_us, dev->tune_at_us + offset);
        }
    }
    return !dev->events.empty() || dev->overflow;
}

// Switches the LNB supply and tone off and ends the tuning. It needs no lnb_changed, as nothing is
// to be re-acquired. The property cache and the old plan stay, but with tuned false the status
// reads as 0.
void frontend_release(FrontendDevice *dev, SimEnv *env)
{
    int64_t now = env->now_us();
    dish_set_tone(&dev->lnb, false, now);
    dish_set_voltage(&dev->lnb, SEC_VOLTAGE_OFF, now);
    dev->tuned = false;
    dev->status = fe_status_t(0);
    dev->events.clear();
    dev->overflow = false;
}

} // namespace dvbsim
