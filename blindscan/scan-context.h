// The one record of scanner state: the settings the command line fills, the
// scan mode chosen, and the run state shared by the main and the scan thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "library-records.h"

constexpr int kMaxPasses = 64;
constexpr int kMaxKnown = 1024;
constexpr int kMaxSymbolRates = 64;
constexpr int kMaxFound = 1024;
constexpr int kMaxZones = 1024;
constexpr int kNimNameMax = 47;

// Counters of work and tunings are 64-bit on the 32-bit target too; this type
// matches "%llu" on both machines.
using Count64 = unsigned long long;
static_assert(sizeof(Count64) == 8);

// Polarisation letters in index order: odd indexes take 13 V, even ones 18 V.
inline constexpr char kPolarisationLetters[] = "HVLR";

struct ScanPass {
    uint32_t polarisation;
    uint32_t band;
    uint32_t startKhz;
    uint32_t endKhz;
    char letter;
};

struct KnownTransponder {
    uint32_t frequencyKhz;
    uint32_t symbolRate;
    uint32_t polarisation;
};

struct FoundTransponder {
    uint32_t frequencyKhz;
    uint32_t symbolRate;
    uint32_t polarisation;
    uint32_t slice;
};

struct ExclusionZone {
    uint32_t lowKhz;
    uint32_t highKhz;
};

// The ten pauses of the LNB and DiSEqC set-up, in milliseconds.
enum DiseqcPause {
    kPauseBetweenCommands,
    kPauseAfterCommand,
    kPauseAfterToneBurst,
    kPauseBeforeSequence,
    kPauseAfterVoltage,
    kPauseAfterPowerUp,
    kPauseAfterReset,
    kPauseAfterPowerOn,
    kPauseAfterToneOff,
    kPauseAfterTone,
    kPauseCount
};

struct DiseqcTiming {
    uint32_t pauseMs[kPauseCount] = {120, 50, 50, 70, 20, 200, 50, 150, 0, 150};
};

// Order names of committed (c), uncommitted (u) command and tone burst (t).
enum DiseqcOrder { kOrderCT, kOrderTC, kOrderCUT, kOrderTCU, kOrderUCT, kOrderTUC, kOrderCount };

struct ScanSettings {
    ScanPass passes[kMaxPasses] = {};
    int32_t passCount = 0;
    KnownTransponder known[kMaxKnown] = {};
    int32_t knownCount = 0;
    uint32_t symbolRates[kMaxSymbolRates] = {27000, 21800, 29200};
    int32_t symbolRateCount = 3;
    uint32_t tuner = 0;
    uint32_t loLowMhz = 9750;
    uint32_t loHighMhz = 10600;
    uint32_t sliceKhz = 150000;
    uint32_t timeLimitS = 1200;
    uint32_t minSymbolRate = 0;
    uint32_t frontendWaitS = 15;
    const char *libraryPath = nullptr;
    bool forceSteps = false;
    uint32_t lockWaitMs = 200;
    bool probeOnly = false;
    int32_t diseqcPort = -1;
    int32_t diseqcCommitted = -1;
    int32_t toneBurst = -1;
    int32_t diseqcUncommitted = -1;
    int32_t diseqcOrder = kOrderCT;
    uint32_t diseqcRepeats = 0;
    bool diseqcDouble = false;
    DiseqcTiming timing;
};

struct BoardProfile;

// The HiSilicon tuner library and its nine entry points.
struct TunerLibrary {
    void *handle;
    int32_t (*init)();
    int32_t (*deInit)();
    int32_t (*open)(uint32_t tuner);
    int32_t (*close)(uint32_t tuner);
    int32_t (*setAttr)(uint32_t tuner, LibraryTunerAttributes *attributes);
    int32_t (*setSatAttr)(uint32_t tuner, LibrarySatelliteAttributes *attributes);
    int32_t (*setLnbConfig)(uint32_t tuner, LibraryLnbConfig *lnb);
    int32_t (*setLnbPower)(uint32_t tuner, uint32_t on);
    // Returns when the slice's scan has ended and its events are delivered.
    int32_t (*blindScanProcess)(uint32_t tuner, LibraryScanRequest *request);
};

struct ModeState {
    const BoardProfile *boardProfile = nullptr;
    bool stepsMode = false;
    bool hifeMode = false;
    char nimName[kNimNameMax + 1] = {};
    TunerLibrary *tunerLibrary = nullptr;
};

// Run state written by one thread at a time (see the flags below for what
// both threads touch).
struct RunState {
    FoundTransponder found[kMaxFound] = {};
    int32_t foundCount = 0;
    ExclusionZone zones[kMaxZones] = {};
    int32_t zoneCount = 0;
    Count64 progressTotal = 0;
    Count64 progressDone = 0;
    uint32_t sliceWork = 0;
    int32_t lastPercent = -1;
    Count64 tuningCount = 0;
    int32_t tuneFailures = 0;
    int32_t streamIdMode = -1;
    uint16_t lastLockSnr = 0;
    uint32_t hifeMinSymbolRate = 1000;
    uint32_t sliceNumber = 0;
    bool quietLnb = false;
    int32_t currentPass = 0;
    uint32_t libraryScanStatus = 0;
};

struct ScanContext {
    ScanSettings settings;
    ModeState mode;
    RunState run;
    // Polled by the other thread without a lock; stopRequested is only ever
    // raised, by either thread.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> timedOut{false};
    std::atomic<bool> scanFailed{false};
    std::atomic<bool> scanFinished{false};
    // The line writer's lock, the only one in the program.
    pthread_mutex_t writerMutex = PTHREAD_MUTEX_INITIALIZER;
};

extern ScanContext g_scan;

// Whether a stop was asked for, by a signal, the time limit or a failure.
inline bool scan_stopped()
{
    return g_scan.stopRequested;
}
