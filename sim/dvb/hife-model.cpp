/*
 * Answers the blind-scan requests of a descriptor from the dish model. A select resets the
 * descriptor's HifeUnit and binds it to a tuner; a scan then stores the five words, the span and a
 * finish time; results holds the caller off until that time. No work goes on in between: the end
 * of a scan is only a comparison of the clock with done_at_us. The table is built on the first
 * results call after the end, so it shows the LNB state of that moment, and it stays until the
 * next select, scan or stop.
 */
#include "hife-model.h"

#include "dish.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dvbsim {

namespace {

// The AVL62X1's tuner passes this much either side of the centre it is given.
constexpr uint64_t avl_half_span_khz = 18000;

// The product is formed in 64 bits and capped, since a 32-bit one would wrap: 4294967 MHz gives
// 4294967000 kHz, 4294968 MHz gives UINT32_MAX.
uint32_t khz_of_mhz(uint32_t mhz)
{
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(mhz) * 1000, UINT32_MAX));
}

int refuse(SimEnv *env, int fd, const char *request, int error)
{
    env->log("hife fd=%d req=%s errno=%s", fd, request, errno_name(error));
    return -error;
}

int select_tuner(HifeDriver *driver, HifeUnit *unit, SimEnv *env, int fd, void *arg)
{
    const char *req = "HIFE_SELECT_TUNER";
    // An injected fault wins over the argument checks: a negative result returns before arg is
    // looked at.
    int r = apply_faults(driver->cfg->faults, &driver->calls, env, req, unit->tuner);
    if (r < 0)
        return r;
    if (!arg)
        return refuse(env, fd, req, EFAULT);
    uint32_t tuner;
    memcpy(&tuner, arg, sizeof tuner);
    // The upper bound is tested before the cast, so a huge number cannot reach frontend() as a
    // negative int.
    if (tuner > 7 || !driver->cfg->frontend(int(tuner)))
        return refuse(env, fd, req, EINVAL);
    *unit = HifeUnit();
    // The reset just before drops a running scan and its table, even when the same tuner is
    // selected again; a refused select leaves the unit as it was.
    unit->tuner = int(tuner);
    env->log("hife fd=%d req=%s tuner=%u", fd, req, tuner);
    return 0;
}

int scan(HifeDriver *driver, HifeUnit *unit, SimEnv *env, int fd, void *arg)
{
    const char *req = "HIFE_SCAN";
    bool stall = false;
    int recount = 0;
    int r = apply_faults(driver->cfg->faults, &driver->calls, env, req, unit->tuner, &stall, &recount);
    if (r < 0)
        return r;
    if (!arg)
        return refuse(env, fd, req, EFAULT);
    // No tuner has been selected yet. Because of this test, results can index the frontends by
    // unit->tuner once scanning is set.
    if (unit->tuner < 0)
        return refuse(env, fd, req, EINVAL);
    uint32_t words[5];
    memcpy(words, arg, sizeof words);
    // The old table goes before the words are examined, so a stop discards it as well as a new
    // scan.
    unit->table_ready = false;
    unit->table.clear();
    if (std::all_of(std::begin(words), std::end(words), [](uint32_t w) { return w == 0; })) {
        unit->scanning = false;
        env->log("hife fd=%d req=%s stop", fd, req);
        return 0;
    }
    const HifeConfig &h = driver->cfg->hife;
    memcpy(unit->words, words, sizeof words);
    hife_span(h.kind, words, &unit->low_khz, &unit->high_khz);
    // The span is in kHz: with scan_ms 500 and ms_per_mhz 2, a span of 36000 kHz takes 500 + 72 =
    // 572 ms. hife_span keeps high_khz at or above low_khz, so the unsigned difference cannot
    // wrap.
    int64_t ms = int64_t(h.scan_ms) + int64_t(h.ms_per_mhz) * (unit->high_khz - unit->low_khz) / 1000;
    unit->scanning = true;
    unit->stalled = stall;
    unit->recount = recount;
    unit->done_at_us = env->now_us() + ms * 1000;
    char extra[48] = "";
    if (stall)
        snprintf(extra, sizeof extra, " stall=1");
    else if (recount)
        snprintf(extra, sizeof extra, " recount=%d", recount);
    env->log("hife fd=%d req=%s words=%u,%u,%u,%u,%u from=%u to=%u ms=%lld%s", fd, req, words[0], words[1], words[2],
             words[3], words[4], unit->low_khz, unit->high_khz, (long long)ms, extra);
    return 0;
}

int results(HifeDriver *driver, HifeUnit *unit, FrontendDevice *frontends, SimEnv *env, int fd, void *arg)
{
    const char *req = "HIFE_RESULTS";
    int r = apply_faults(driver->cfg->faults, &driver->calls, env, req, unit->tuner);
    if (r < 0)
        return r;
    if (!unit->scanning)
        return refuse(env, fd, req, EINVAL);
    // Still scanning: the program polls again, so nothing is logged.
    if (unit->stalled || env->now_us() < unit->done_at_us)
        return -EAGAIN;
    // Built once per scan, so that the count polled and the records copied come from the same
    // table even if the LNB state changes in between.
    if (!unit->table_ready) {
        const SimConfig &cfg = *driver->cfg;
        unit->table = hife_table(cfg, *cfg.frontend(unit->tuner), frontends[unit->tuner].lnb, *unit);
        unit->table_ready = true;
    }
    int held = int(unit->table.size());
    if (!arg) {
        // The sign of recount picks which answer falls short. With 5 records held, 2 makes the
        // poll say 3 while a read copies 5; -2 makes the poll say 5 while a read copies 3.
        int count = unit->recount > 0 ? std::max(held - unit->recount, 0) : held;
        env->log("hife fd=%d req=%s count=%d", fd, req, count);
        return count;
    }
    // No length comes with the request: everything held is copied.
    int copied = unit->recount < 0 ? std::max(held + unit->recount, 0) : held;
    memcpy(arg, unit->table.data(), size_t(copied) * sizeof(HifeRecord));
    env->log("hife fd=%d req=%s read=%d", fd, req, copied);
    return driver->cfg->hife.read_returns_zero ? 0 : copied;
}

} // namespace

// For the AVL62X1 the first word is a centre and the second only caps the upper end: words 1000
// and 1010 give 982000 to 1010000 kHz. Otherwise the two words are the ends themselves. An upper
// end below the lower one is raised to it.
void hife_span(HifeKind kind, const uint32_t *words, uint32_t *low_khz, uint32_t *high_khz)
{
    if (kind == HifeKind::Avl62x1) {
        uint64_t centre = uint64_t(words[0]) * 1000;
        *low_khz = static_cast<uint32_t>(
            centre > avl_half_span_khz ? std::min<uint64_t>(centre - avl_half_span_khz, UINT32_MAX) : 0);
        *high_khz = static_cast<uint32_t>(std::min<uint64_t>(centre + avl_half_span_khz, khz_of_mhz(words[1])));
    } else {
        *low_khz = khz_of_mhz(words[0]);
        *high_khz = khz_of_mhz(words[1]);
    }
    *high_khz = std::max(*high_khz, *low_khz);
}

std::vector<HifeRecord> hife_table(const SimConfig &cfg, const FrontendConfig &fe, const LnbState &lnb,
                                   const HifeUnit &unit)
{
    std::vector<HifeRecord> table;
    for (const VisibleCarrier &c : dish_visible(cfg, fe, lnb)) {
        const Transponder &tp = cfg.transponders[c.index];
        if (c.if_khz < unit.low_khz || c.if_khz > unit.high_khz || c.cn_mdb < tp.need_mdb)
            continue;
        // Both limits are inclusive, and a zero maximum rejects any carrier with a non-zero symbol
        // rate.
        if (tp.sr_ksps < unit.words[2] || tp.sr_ksps > unit.words[3])
            continue;
        HifeRecord r = {};
        // Rounded to the nearest MHz: 1612499 kHz gives 1612, 1612500 gives 1613. Word 2 keeps the
        // exact value, which the sort below uses.
        r.word[0] = (c.if_khz + 500) / 1000;
        r.word[1] = tp.sr_ksps;
        r.word[2] = c.if_khz;
        // Negative values become 0 before the cast, which would otherwise make them huge; 12500 is
        // stored as 125.
        r.word[3] = static_cast<uint32_t>(std::max(c.cn_mdb, 0) / 100);
        r.word[4] = tp.system;
        r.word[7] = static_cast<uint32_t>(unit.tuner);
        table.push_back(r);
    }
    std::sort(table.begin(), table.end(),
              [](const HifeRecord &a, const HifeRecord &b) { return a.word[2] < b.word[2]; });
    return table;
}

int hife_ioctl(HifeDriver *driver, HifeUnit *unit, FrontendDevice *frontends, SimEnv *env, int fd,
               unsigned long request, void *arg)
{
    switch (request) {
    case hife_select_tuner:
        return select_tuner(driver, unit, env, fd, arg);
    case hife_scan:
        return scan(driver, unit, env, fd, arg);
    case hife_results:
        return results(driver, unit, frontends, env, fd, arg);
    }
    // Unknown requests end here without passing through apply_faults.
    env->log("hife fd=%d req=0x%lx errno=ENOTTY", fd, request);
    return -ENOTTY;
}

} // namespace dvbsim
