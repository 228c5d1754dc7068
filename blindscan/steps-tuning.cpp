/*
 * Performs one tuning: it builds the property list, drains old events, sends the request and polls
 * the status until lock, timeout or stop. The first tuning also decides whether the stream id is
 * sent, and the answer is kept in g_scan.run. Failed requests are counted there too, and a
 * successful one resets the count.
 */
#include "steps-tuning.h"

#include <algorithm>
#include <cerrno>

#include "frontend.h"
#include "lines.h"

constexpr uint32_t kMaxLockWaitMs = 1000;
constexpr int32_t kLockPollMs = 10;
constexpr int32_t kFailuresBeforeStop = 3;
// Multistream frontends of API 5.8 and older are told "no stream filter"
// explicitly with every tuning; newer ones assume it.
constexpr uint32_t kLastApiNeedingStreamId = 0x0508;

uint32_t steps_lock_wait_ms(uint32_t lockWaitMs, uint32_t sr)
{
    uint32_t wait = lockWaitMs;
    // 200 ms at rate 5000 becomes 400; at 1000 it would be 2000 and is cut to 1000. Rate 0 is
    // treated as 1 to avoid dividing by zero.
    if (sr < 10000)
        wait = lockWaitMs * 10000 / std::max(sr, 1u);
    return std::min(wait, kMaxLockWaitMs);
}

static void decideStreamId(int fd)
{
    RunState &run = g_scan.run;
    // Settled before the queries, so a failed one leaves 0 and is not repeated at every tuning.
    run.streamIdMode = 0;
    dvb_frontend_info info = {};
    if (frontend_ioctl(fd, FE_GET_INFO, &info) != 0 || !(info.caps & FE_CAN_MULTISTREAM))
        return;
    dtv_property version = {.cmd = DTV_API_VERSION};
    dtv_properties query = {.num = 1, .props = &version};
    if (frontend_ioctl(fd, FE_GET_PROPERTY, &query) != 0)
        return;
    uint32_t api = version.u.data & 0xFFFF;
    if (api >= 1 && api <= kLastApiNeedingStreamId) {
        run.streamIdMode = 1;
        emitLine("JURNAL pasi-flux-implicit DTV_STREAM_ID fara filtru trimis anume");
    }
}

int tuneAndWaitLock(int fd, uint32_t ifKhz, uint32_t sr)
{
    RunState &run = g_scan.run;
    if (run.streamIdMode < 0)
        decideStreamId(fd);

    TuneList tune;
    frontend_build_tune_list(tune, ifKhz, sr, run.streamIdMode == 1);

    // The non-blocking descriptor makes an empty queue end this loop.
    dvb_frontend_event event;
    while (frontend_ioctl(fd, FE_GET_EVENT, &event) == 0) {
    }

    // Counted before the request, so a refused tuning still moves the progress.
    run.tuningCount++;
    int result = frontend_ioctl(fd, FE_SET_PROPERTY, &tune.list);
    if (result != 0) {
        emitLine("JURNAL pasi-acordare %u %u %d", ifKhz, sr, -result);
        if (++run.tuneFailures >= kFailuresBeforeStop && !g_scan.stopRequested) {
            emitLine("EROARE 1 frontend-acordare");
            g_scan.stopRequested = true;
        }
        return 0;
    }
    run.tuneFailures = 0;

    const uint32_t wait = steps_lock_wait_ms(g_scan.settings.lockWaitMs, sr);
    const Count64 start = monotonicMs();
    while (!g_scan.stopRequested) {
        fe_status_t status;
        // The status is read before the deadline is checked, so even a wait of 0 polls once.
        if (frontend_ioctl(fd, FE_READ_STATUS, &status) == 0 && (status & FE_HAS_LOCK)) {
            // Cleared first, so that a failed read does not leave an earlier lock's value.
            run.lastLockSnr = 0;
            frontend_ioctl(fd, FE_READ_SNR, &run.lastLockSnr);
            return 1;
        }
        if (monotonicMs() - start >= wait)
            return 0;
        sleepMs(kLockPollMs);
    }
    return 0;
}
