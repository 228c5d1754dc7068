#include "run-control.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "driver-files.h"
#include "hife-scan.h"
#include "library-scan.h"
#include "lines.h"
#include "lock-file.h"
#include "mode-choice.h"
#include "steps-scan.h"

constexpr int32_t kHolderPollMs = 500;
constexpr long kSignalWaitNs = 250000000;
// How long after the time limit a scan thread may take to notice the stop.
constexpr Count64 kWatchdogGraceMs = 300000;
// How long the watchdog's line may wait for the writer before the exit.
constexpr int kFinalLineWaitMs = 1000;

// false when another process still holds the frontend after the wait.
static bool waitForFrontend(uint32_t tuner, uint32_t waitS)
{
    pid_t holder = findFrontendHolder(tuner);
    if (holder != 0)
        emitLine("JURNAL asteapta-frontend %d", holder);
    for (uint32_t checks = 0; holder != 0; checks++) {
        if (checks == 2 * waitS)
            return false;
        sleepMs(kHolderPollMs);
        holder = findFrontendHolder(tuner);
    }
    return true;
}

// Watches signals, the time limit and the watchdog until the scan thread
// has finished, then joins it. Does not return when the watchdog fires.
static void superviseScan(pthread_t thread, const sigset_t &signals, Count64 start)
{
    const Count64 limit = static_cast<Count64>(g_scan.settings.timeLimitS) * 1000;
    const Count64 watchdog = limit + kWatchdogGraceMs;
    for (;;) {
        if (g_scan.scanFinished) {
            pthread_join(thread, nullptr);
            return;
        }
        const timespec wait = {0, kSignalWaitNs};
        if (sigtimedwait(&signals, nullptr, &wait) > 0)
            g_scan.stopRequested = true;
        const Count64 elapsed = monotonicMs() - start;
        if (!g_scan.stopRequested && elapsed > limit) {
            g_scan.timedOut = true;
            g_scan.stopRequested = true;
        }
        if (elapsed > watchdog) {
            // The thread may hang inside the driver with the tuner marked used.
            writeTunerUsed(0);
            emitLineBounded("EROARE 4 blocat", kFinalLineWaitMs);
            _exit(kExitScanHung);
        }
    }
}

int run_scan(const char *reason)
{
    const ScanSettings &s = g_scan.settings;
    if (s.passCount == 0) {
        emitLine("EROARE 2 fara-treceri");
        return kExitBadArguments;
    }
    if (!mode_any_available(reason)) {
        emitLine("EROARE 1 %s", reason);
        return kExitFailure;
    }
    if (!lock_take(kLockPath)) {
        emitLine("EROARE 1 alt-proces");
        return kExitFailure;
    }
    // The scanner's signals still end it by their default action here.
    if (!waitForFrontend(s.tuner, s.frontendWaitS)) {
        emitLine("EROARE 1 frontend-ocupat");
        return kExitFailure;
    }

    // Blocked before the thread exists, so that it inherits the mask and only
    // the main thread takes them, synchronously.
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaddset(&signals, number);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const Count64 start = monotonicMs();
    pthread_t thread;
    void *(*scanThread)(void *) = g_scan.mode.stepsMode  ? stepScanThread
                                  : g_scan.mode.hifeMode ? hifeScanThread
                                                         : libraryScanThread;
    if (pthread_create(&thread, nullptr, scanThread, nullptr) != 0) {
        emitLine("EROARE 1 fir");
        return kExitFailure;
    }
    superviseScan(thread, signals, start);

    if (g_scan.scanFailed)
        return kExitFailure;
    const Count64 elapsed = monotonicMs() - start;
    mode_release_library();
    if (g_scan.stopRequested) {
        if (g_scan.timedOut)
            emitLine("JURNAL timp-depasit %d", static_cast<int32_t>(s.timeLimitS));
        emitLine("OPRIT %d %llu", g_scan.run.foundCount, elapsed);
        return g_scan.timedOut ? kExitTimeLimit : kExitDone;
    }
    emitLine("GATA %d %llu", g_scan.run.foundCount, elapsed);
    return kExitDone;
}
