/*
 * Sweeps the passes with the demodulator's own blind scan and turns its result tables into found
 * entries and output lines. The thread opens the devices, settles the smallest rate, then hife_run
 * sets up the LNB for each pass and hands its slices to scanSlice, which starts a scan, polls for
 * the count and reads the table. hife_process_results filters the records against the found list
 * in g_scan.run. The order matters: hife_run and the filter both use the smallest rate that
 * hife_min_rate stores. A stop request is checked between passes, slices, attempts and polls.
 */
#include "hife-scan.h"

#include <fcntl.h>
#include <linux/dvb/frontend.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bookkeeping.h"
#include "frequency.h"
#include "frontend.h"
#include "lines.h"
#include "owned-fd.h"
#include "slices.h"

constexpr uint32_t kMaxRequestRateSps = 45000000;
// The AVL62X1 scans a fixed span around the centre it is given.
constexpr uint32_t kAvlSliceKhz = 36000;
// A pass up to this wide is scanned as a single slice around its centre, instead of leaving a
// sliver of at most 8000 kHz for a second one.
constexpr uint32_t kAvlWholePassUpToKhz = 44000;
constexpr uint32_t kAvlRequestSpanKhz = 36000;
// On an AVL62X1 board an LNB set-up quicker than this is repeated, quietly,
// after every scan start.
constexpr Count64 kQuickLnbMs = 1300;
constexpr int32_t kLnbRefreshDelayMs = 400;
constexpr int32_t kAvlRetryPauseMs = 200;
constexpr int32_t kPollMs = 50;
// Both timeouts count from the start of an attempt, so a repeated slice gets the full time again.
constexpr Count64 kAvlScanTimeoutMs = 120000;
constexpr Count64 kScanTimeoutMs = 180000;
// What a slice usually takes, for the progress shown while it runs.
constexpr Count64 kAvlSliceExpectedMs = 3000;
constexpr Count64 kSliceExpectedMs = 30000;

// value / 1000 rounded up: kHz to whole MHz, S/s to whole kS/s.
static uint32_t thousandsRoundedUp(uint32_t value)
{
    return value / 1000 + (value % 1000 != 0);
}

// Starts from the rate already in the run state. With 1000 stored, 500 asked for and a tuner
// minimum of 700000 S/s, the result is 700. If the frontend query fails or reports 0, the stored
// rate stays.
uint32_t hife_min_rate(int frontendFd)
{
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;
    uint32_t rate = run.hifeMinSymbolRate;
    if (s.minSymbolRate != 0 && s.minSymbolRate < rate) {
        // Lower than the default only as far as the tuner itself goes.
        dvb_frontend_info info = {};
        uint32_t tunerMin = 0;
        if (frontend_ioctl(frontendFd, FE_GET_INFO, &info) == 0) {
            tunerMin = info.symbol_rate_min;
            if (tunerMin != 0) {
                const uint32_t tunerMinKsps = thousandsRoundedUp(tunerMin);
                // The outer min keeps a tuner whose own minimum lies above the stored rate from
                // raising it.
                rate = std::min(rate, std::max(tunerMinKsps, s.minSymbolRate));
            }
        }
        emitLine("JURNAL hife-tuner-min %u", tunerMin);
    } else if (s.minSymbolRate > rate) {
        rate = s.minSymbolRate;
    }
    run.hifeMinSymbolRate = rate;
    return rate;
}

uint32_t hife_slice_width(const ScanPass &pass, uint32_t sliceKhz, bool avl)
{
    if (!avl)
        return slice_width(pass, sliceKhz);
    // Zero and requests of 36000 or more fall through to the device's own geometry; 10000 is
    // lifted to the minimum width.
    if (sliceKhz >= 1 && sliceKhz < kAvlSliceKhz)
        return std::max(sliceKhz, kMinSliceKhz);
    const uint32_t passWidth = pass.endKhz - pass.startKhz;
    return passWidth <= kAvlWholePassUpToKhz ? passWidth : kAvlSliceKhz;
}

HifeSlice hife_slice(const ScanPass &pass, uint32_t t, uint32_t width, bool avl, uint32_t minRate, uint32_t maxRate)
{
    HifeSlice slice = {};
    if (avl) {
        // For t 950000 and width 36000 the end is 986000 and the centre 968000, so the request is
        // 968 and 1004. Near the top of the band, t 2138000 gives centre 2144000, and the
        // request's end is held at 2150.
        slice.endKhz = std::min(t + width, pass.endKhz);
        const uint32_t centre = t + (slice.endKhz - t) / 2;
        slice.request.startMhz = centre / 1000;
        slice.request.endMhz = std::min(centre + kAvlRequestSpanKhz, kIfHighKhz) / 1000;
    } else {
        slice.endKhz = slice_end(pass, t, width);
        // The start is rounded down and the end up, so that whole MHz still cover a slice with
        // fractional edges: 950500 to 1500500 becomes 950 to 1501.
        slice.request.startMhz = t / 1000;
        slice.request.endMhz = thousandsRoundedUp(slice.endKhz);
    }
    slice.request.minRate = minRate;
    slice.request.maxRate = maxRate;
    return slice;
}

static int32_t deliverySystemOf(uint32_t system)
{
    return system == SYS_DVBS ? 0 : system == SYS_DVBS2 ? 1 : -1;
}

// Works in two rounds on the AVL62X1: exact repeats of older entries are first moved to the
// current slice, then the records are filtered one by one. Accepted records are appended at once,
// so a later record in the same table is also compared with the earlier ones.
void hife_process_results(const ScanPass &pass, const HifeResult *table, int32_t count, bool avl)
{
    RunState &run = g_scan.run;
    const uint32_t loKhz = localOscillatorFor(pass) * 1000;
    // A carrier that an earlier, overlapping slice delivered at exactly this
    // frequency counts as seen in this slice.
    if (avl) {
        for (int32_t i = 0; i < count; i++) {
            reclaimTransponder(radioFromIntermediate(loKhz, table[i].ifMhz * 1000), table[i].symbolRate,
                               pass.polarisation, 0);
        }
    }
    // The pass is widened to whole MHz but clipped to the tuner band. A zeroed record has
    // frequency 0 and falls below this window.
    const uint32_t lowMhz = std::max(pass.startKhz / 1000, kIfLowKhz / 1000);
    const uint32_t highMhz = std::min(thousandsRoundedUp(pass.endKhz), kIfHighKhz / 1000);
    for (int32_t i = 0; i < count; i++) {
        const HifeResult &record = table[i];
        if (record.ifMhz < lowMhz || record.ifMhz > highMhz)
            continue;
        const uint32_t rf = radioFromIntermediate(loKhz, record.ifMhz * 1000);
        const uint32_t sr = record.symbolRate;
        // A carrier 1000 kHz off a narrow one from an earlier slice is no duplicate at rate 1000,
        // where 500 kHz is the limit, but the reclaim still catches it. Entries of the current
        // slice cannot be reclaimed, so two close carriers in one table can both stay.
        if (avl &&
            (isDuplicateTransponder(rf, sr, pass.polarisation) || reclaimTransponder(rf, sr, pass.polarisation, 1000)))
            continue;
        // Copied as plain words so that the driver's own fields are logged too, before the
        // acceptance test drops anything.
        uint32_t words[sizeof record / sizeof(uint32_t)];
        memcpy(words, &record, sizeof words);
        emitLine("JURNAL tp-hife %u %u %u %u %u %u %u %u", words[0], words[1], words[2], words[3], words[4], words[5],
                 words[6], words[7]);
        // Half the smallest rate leaves room for a measured rate below the one asked for: with
        // 1000, 500 passes and 499 does not. An oscillator below the intermediate frequency makes
        // the subtraction wrap to a huge value, which the upper limit rejects. The count check
        // keeps the append inside the array.
        if (rf < 1000000 || rf > 30000000 || sr < run.hifeMinSymbolRate / 2 || sr > 70000 ||
            isDuplicateTransponder(rf, sr, pass.polarisation) || run.foundCount >= kMaxFound)
            continue;
        run.found[run.foundCount++] = {rf, sr, pass.polarisation, run.sliceNumber};
        emitLine("TP %u %u %d %c %u 0", rf, sr, deliverySystemOf(record.deliverySystem), pass.letter,
                 record.ifMhz * 1000);
    }
}

// Polls until the started scan has its count; -1 when it was stopped, by a
// stop request or because it took too long.
static int32_t awaitCount(int hifeFd, const HifeDevice &device, bool avl, Count64 attemptStart, Count64 sliceStart)
{
    // The timeout runs from attemptStart but the progress from sliceStart, so a second attempt
    // does not send the percentage back to zero.
    const Count64 timeout = avl ? kAvlScanTimeoutMs : kScanTimeoutMs;
    const Count64 expected = avl ? kAvlSliceExpectedMs : kSliceExpectedMs;
    for (;;) {
        if (scan_stopped() || monotonicMs() - attemptStart >= timeout) {
            const HifeScanRequest stop = {};
            device.startScan(hifeFd, &stop);
            return -1;
        }
        const int count = device.pollResults(hifeFd);
        // Zero is a finished scan that found nothing. A negative answer means no count yet, and
        // polling goes on until the timeout.
        if (count >= 0)
            return count;
        device.pause(kPollMs);
        reportProgress(static_cast<uint32_t>(std::min<Count64>((monotonicMs() - sliceStart) * 100 / expected, 100)));
    }
}

static void readTable(int hifeFd, const HifeDevice &device, const ScanPass &pass, int32_t count, bool avl)
{
    // Checked before the allocation, so a senseless count neither reserves memory nor starts a
    // read.
    if (count > kHifeMaxCarriers)
        return;
    // Zeroed: records the driver did not fill lie outside the IF window.
    std::vector<HifeResult> table(count + kHifeLateCarriers);
    const int copied = device.readResults(hifeFd, table.data());
    if (copied < 0)
        return;
    // The count the poll gave, unless the driver says it copied fewer:
    // carriers may go between the poll and the read.
    hife_process_results(pass, table.data(), copied > 0 && copied < count ? copied : count, avl);
}

static void scanSlice(int frontendFd, int hifeFd, const HifeDevice &device, const ScanPass &pass, uint32_t t,
                      const HifeSlice &slice, uint32_t width, bool avl, bool quickLnb)
{
    RunState &run = g_scan.run;
    if (avl)
        run.sliceNumber++;
    // Leaves out the overlap with the next slice: 950000 to 1108000 at width 150000 counts as
    // 150000, not 158000.
    run.sliceWork = std::min(slice.endKhz - t, width);
    const Count64 sliceStart = monotonicMs();
    int32_t count = -1;
    const int attempts = avl ? 2 : 1;
    // A start that fails or a scan that times out leaves count at -1, which allows the AVL62X1 its
    // second attempt. A count of 0 ends the loop like any other.
    for (int attempt = 0; attempt < attempts && count < 0 && !scan_stopped(); attempt++) {
        const Count64 attemptStart = monotonicMs();
        if (attempt > 0)
            emitLine("JURNAL hife-reia %u %u", slice.request.startMhz, slice.request.endMhz);
        const int started = device.startScan(hifeFd, &slice.request);
        if (started < 0) {
            emitLine("JURNAL hife-pornire %d", -started);
            if (avl)
                device.pause(kAvlRetryPauseMs);
            continue;
        }
        if (quickLnb) {
            device.pause(kLnbRefreshDelayMs);
            // Set only around this call, so the set-up at the start of the next pass is not quiet.
            run.quietLnb = true;
            device.setupLnb(frontendFd, pass, false);
            run.quietLnb = false;
        }
        count = awaitCount(hifeFd, device, avl, attemptStart, sliceStart);
    }
    if (count > 0)
        readTable(hifeFd, device, pass, count, avl);
    emitLine("JURNAL felie %u %u stare %d ms %llu", t, slice.endKhz, count, monotonicMs() - sliceStart);
    reportSliceDone();
}

void hife_run(int frontendFd, int hifeFd, const HifeDevice &device)
{
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;
    // Must be set before the first slice, because progress is not printed without a total.
    run.progressTotal = passes_width_khz(s);
    const char *nim = g_scan.mode.nimName;
    const bool avl = strstr(nim, "AVL62X1") != nullptr;
    // Both demodulators take rates in kS/s.
    const uint32_t unit = avl || strstr(nim, "Si2166") ? 1000 : 1;
    // A smallest rate of 1000 kS/s goes out as 1000 to these two demodulators and as 1000000 to
    // others.
    const uint32_t minRate = run.hifeMinSymbolRate * 1000 / unit;
    const uint32_t maxRate = kMaxRequestRateSps / unit;
    emitLine("JURNAL hife-rate %u %u", minRate, maxRate);
    emitLine("PORNIT %d %llu", s.passCount, run.progressTotal);

    for (int32_t i = 0; i < s.passCount && !scan_stopped(); i++) {
        const ScanPass &pass = s.passes[i];
        run.currentPass = i;
        // The set-up is timed because its duration decides whether it is repeated after the scan
        // starts.
        const Count64 lnbStart = monotonicMs();
        device.setupLnb(frontendFd, pass, i == 0);
        const Count64 lnbMs = monotonicMs() - lnbStart;
        const uint32_t width = hife_slice_width(pass, s.sliceKhz, avl);
        bool quickLnb = false;
        if (avl) {
            quickLnb = lnbMs < kQuickLnbMs;
            emitLine("JURNAL hife-avl pas %u lnb-ms %llu dupa-pornire %d", width, lnbMs, quickLnb ? 1 : 0);
        }
        emitLine("TRECERE %d %c %u %u %u", i + 1, pass.letter, pass.band, pass.startKhz, pass.endKhz);
        const Count64 passStart = monotonicMs();
        // Steps by width and not to the slice's end, so slices that reach beyond their width
        // overlap the next one.
        for (uint32_t t = pass.startKhz; t < pass.endKhz && !scan_stopped(); t += width) {
            const HifeSlice slice = hife_slice(pass, t, width, avl, minRate, maxRate);
            scanSlice(frontendFd, hifeFd, device, pass, t, slice, width, avl, quickLnb);
            // The last slice may be stretched to the end of the pass. From 950000 to 1127999 at
            // width 150000 one slice covers everything, yet the next t, 1100000, would still lie
            // inside the pass and scan its tail again.
            if (slice.endKhz >= pass.endKhz)
                break;
        }
        emitLine("JURNAL trecere %d ms %llu gasite %d", i + 1, monotonicMs() - passStart, run.foundCount);
    }

    reportScanDone();
    // The AVL62X1 is left with its scan stopped.
    if (avl) {
        const HifeScanRequest stop = {};
        device.startScan(hifeFd, &stop);
    }
}

// Opens both devices and selects the tuner, then sweeps; false after a
// failure it has reported.
static bool scanOnDevices()
{
    const uint32_t tuner = g_scan.settings.tuner;
    char path[kPathMax];
    frontend_path(tuner, path);
    OwnedFd frontend(open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!frontend.valid()) {
        emitLine("EROARE 1 frontend-deschidere");
        return false;
    }
    OwnedFd hife(open("/dev/hife", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!hife.valid()) {
        emitLine("EROARE 1 hife-deschidere");
        return false;
    }
    const int selected = hife_select_tuner(hife.get(), tuner);
    if (selected < 0) {
        emitLine("EROARE %d hife-alege", -selected);
        return false;
    }
    // Has to come before the sweep, which builds its requests from the rate stored here.
    hife_min_rate(frontend.get());
    hife_run(frontend.get(), hife.get(), kHifeDriver);
    return true;
}

void *hifeScanThread(void *)
{
    // The failure is recorded before the scan is marked finished, so that whoever waits for the
    // end finds the outcome already set.
    if (!scanOnDevices())
        g_scan.scanFailed = true;
    g_scan.scanFinished = true;
    return nullptr;
}
