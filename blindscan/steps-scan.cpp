/*
 * Sweeps each pass in turn: the listed transponders are tried first, then every symbol rate is
 * stepped across the pass. A lock is refined in centre and then in rate, and recording it adds an
 * exclusion zone that spares later positions. Progress is recomputed from the tunings done and a
 * fresh estimate of those left, so it follows the growing zones. The frontend is reached through
 * StepsDevice, and a stop request is checked before each further tuning.
 */
#include "steps-scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "bookkeeping.h"
#include "frequency.h"
#include "frontend.h"
#include "lines.h"
#include "lnb-diseqc.h"
#include "steps-geometry.h"
#include "steps-tuning.h"

// Common satellite symbol rates (kS/s): a lock is moved up to one of them
// when it lies just above the rate that locked.
static const uint32_t kStandardRates[] = {
    20000, 22000, 23000, 23500, 24500, 25000, 26000, 27000, 27500, 28000, 28200, 29500, 29700, 29900, 30000, 30500,
    31000, 32000, 33000, 34000, 36000, 38000, 40000, 43000, 45000, 14400, 10000, 7200,  6111,  5000,  4800,  3600,
};

static const StepsDevice kFrontendDevice = {tuneAndWaitLock, setupLnbForPass};

void recordSteppedTransponder(const ScanPass &pass, uint32_t ifKhz, uint32_t sr, bool fromList)
{
    RunState &run = g_scan.run;
    const uint32_t rf = radioFromIntermediate(localOscillatorFor(pass) * 1000, ifKhz);
    // Found again or not, the neighbourhood needs no more tunings.
    addExclusionZone(ifKhz, sr);
    // With the table full, a lock still gets its zone but is neither stored nor printed.
    if (isDuplicateTransponder(rf, sr, pass.polarisation) || run.foundCount >= kMaxFound)
        return;
    run.found[run.foundCount++] = {rf, sr, pass.polarisation, 0};
    emitLine("JURNAL pasi-gasit %u %u %s", rf, sr, fromList ? "lista" : "noua");
    emitLine("TP %u %u -1 %c %u %u", rf, sr, pass.letter, ifKhz, static_cast<uint32_t>(run.lastLockSnr) >> 8);
}

// The percentage is done / (done + remaining): 50 done with 50 left gives 50. If 51 are done and
// 200 are left, the result is 20, and the call returns before it touches the stored totals.
void updateStepProgress(Count64 remaining)
{
    RunState &run = g_scan.run;
    const Count64 done = run.tuningCount;
    Count64 denominator = done + remaining;
    if (denominator == 0)
        denominator = 1;
    if (static_cast<long long>(done * 100 / denominator) < run.lastPercent)
        return;
    run.progressDone = done;
    run.progressTotal = denominator;
    reportProgress(0);
}

// Probes E above and below the lock: a signal on one side only means the
// carrier's centre lies that way.
static uint32_t refineCentre(int fd, const StepsDevice &device, uint32_t f, uint32_t sr, const RateGeometry &g)
{
    // A probe outside the IF range is not tuned and counts as a hit, so the edge alone cannot push
    // the centre outwards. When both probes agree, the centre stays at f. For a 27500 carrier at
    // 1200000 locked from 1196000 at rate 27000, 1200000 hits and 1192000 does not, so the centre
    // becomes 1201000.
    const int upper = f + g.probeOffset > kIfHighKhz ? 1 : scan_stopped() ? 0 : device.tune(fd, f + g.probeOffset, sr);
    const int lower = f < kIfLowKhz + g.probeOffset ? 1 : scan_stopped() ? 0 : device.tune(fd, f - g.probeOffset, sr);
    uint32_t centre = f;
    if (upper && !lower)
        centre = f + g.centreShift;
    else if (lower && !upper)
        centre = f - g.centreShift;
    return std::clamp(centre, kIfLowKhz, kIfHighKhz);
}

// Tries a rate 1.5 % higher, then the nearest standard rate up to 3 % above the result; each is
// kept only if it locks. From 27000 this gives 27405, then 27500 out of 27500, 28000 and 28200.
static uint32_t refineRate(int fd, const StepsDevice &device, uint32_t centre, uint32_t sr, const RateGeometry &g)
{
    uint32_t rate = sr;
    if (!scan_stopped() && device.tune(fd, centre, g.raisedRate))
        rate = g.raisedRate;
    uint32_t candidate = 0;
    // The table is not sorted, so the smallest match has to be searched for.
    for (uint32_t standard : kStandardRates) {
        if (standard > rate && standard <= rate * 103 / 100 && (candidate == 0 || standard < candidate))
            candidate = standard;
    }
    if (candidate != 0 && !scan_stopped() && device.tune(fd, centre, candidate))
        rate = candidate;
    return rate;
}

// The caller's known transponders first, so that their zones spare the steps.
static void tryKnownTransponders(int fd, const StepsDevice &device, const ScanPass &pass, Count64 passEstimate,
                                 Count64 later, Count64 knownLeft)
{
    const ScanSettings &s = g_scan.settings;
    for (int32_t j = 0; j < s.knownCount && !scan_stopped(); j++) {
        uint32_t ifKhz;
        if (!knownTransponderIf(j, pass, &ifKhz))
            continue;
        // Counted off before the checks below, because a transponder that is skipped is no longer
        // pending either.
        knownLeft--;
        const KnownTransponder &known = s.known[j];
        if (!isDuplicateTransponder(known.frequencyKhz, known.symbolRate, pass.polarisation) &&
            isWindowFree(ifKhz, ifKhz + 1)) {
            // Tuned 1 % low (27500 becomes 27225), but the listed rate is the one recorded.
            if (device.tune(fd, ifKhz, known.symbolRate * 990 / 1000))
                recordSteppedTransponder(pass, ifKhz, known.symbolRate, true);
        }
        updateStepProgress(passEstimate + later + knownLeft);
    }
}

static void stepPass(int fd, const StepsDevice &device, const ScanPass &pass, Count64 later)
{
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;
    for (int32_t k = 0; k < s.symbolRateCount && !scan_stopped(); k++) {
        const uint32_t sr = s.symbolRates[k];
        const RateGeometry g = steps_geometry(sr);
        // These bounds must match those in estimateSteps, or the progress would count other
        // positions than the sweep visits.
        for (uint32_t f = steps_first_position(pass, g.step);
             f <= pass.endKhz + g.step / 2 && f <= kIfHighKhz && !scan_stopped(); f += g.step) {
            if (!worthTuningAt(f, sr, pass))
                continue;
            if (device.tune(fd, f, sr)) {
                // The line reports the first lock's reading, not the probes'.
                const uint16_t snr = run.lastLockSnr;
                const uint32_t centre = refineCentre(fd, device, f, sr, g);
                const uint32_t rate = refineRate(fd, device, centre, sr, g);
                run.lastLockSnr = snr;
                recordSteppedTransponder(pass, centre, rate, false);
            }
            // Counting resumes at the next position; past the end of the pass it adds nothing for
            // this rate and goes on with the next ones.
            updateStepProgress(estimateSteps(pass, k, f + g.step) + later);
        }
    }
}

void steps_run(int fd, const StepsDevice &device)
{
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;

    Count64 expected = 0;
    for (int32_t i = 0; i < s.passCount; i++)
        expected += countKnownInPass(s.passes[i]) + estimatePassTunings(s.passes[i]);
    emitLine("JURNAL pasi rate %d cunoscute %d asteptare-ms %d acordari %llu", s.symbolRateCount, s.knownCount,
             static_cast<int32_t>(s.lockWaitMs), expected);
    // Kept above zero even when there is nothing to tune.
    run.progressTotal = expected ? expected : 1;
    emitLine("PORNIT %d %llu", s.passCount, run.progressTotal);

    for (int32_t i = 0; i < s.passCount && !scan_stopped(); i++) {
        const ScanPass &pass = s.passes[i];
        run.currentPass = i;
        // Zones are in IF, and the same IF means another radio frequency on another pass, so they
        // must not carry over.
        run.zoneCount = 0;
        const Count64 passStart = monotonicMs();
        const Count64 tuningsBefore = run.tuningCount;

        const Count64 known = countKnownInPass(pass);
        const Count64 estimate = estimatePassTunings(pass);
        // expected covers this pass and those after it; taking this pass off leaves the later
        // ones. The sum above must have been made with an empty zone list for the figures to
        // agree.
        const Count64 later = expected - estimate - known;
        expected = later;

        device.setupLnb(fd, pass, i == 0);
        emitLine("TRECERE %d %c %u %u %u", i + 1, pass.letter, pass.band, pass.startKhz, pass.endKhz);
        tryKnownTransponders(fd, device, pass, estimate, later, known);
        stepPass(fd, device, pass, later);
        emitLine("JURNAL trecere %d ms %llu gasite %d acordari %llu", i + 1, monotonicMs() - passStart, run.foundCount,
                 run.tuningCount - tuningsBefore);
    }

    reportScanDone();
}

void *stepScanThread(void *)
{
    char path[kPathMax];
    frontend_path(g_scan.settings.tuner, path);
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        emitLine("EROARE 1 frontend-deschidere");
        g_scan.scanFailed = true;
    } else {
        steps_run(fd, kFrontendDevice);
        close(fd);
    }
    // Set on both paths, and only after the descriptor is closed.
    g_scan.scanFinished = true;
    return nullptr;
}
