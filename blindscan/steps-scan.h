// The steps mode: the scanner's own blind scan, stepping each candidate
// symbol rate across every pass and refining each lock.
#pragma once

#include <cstdint>

#include "scan-context.h"

// The scan thread of this mode: opens the frontend and sweeps every pass.
void *stepScanThread(void *);

// What the sweep needs of the frontend; tests play a satellite here.
struct StepsDevice {
    int (*tune)(int fd, uint32_t ifKhz, uint32_t symbolRate);
    void (*setupLnb)(int fd, const ScanPass &pass, bool firstPass);
};

// The sweep of every pass on an open frontend, from "PORNIT" to the 100 % line.
void steps_run(int fd, const StepsDevice &device);

// Converts, zones, de-duplicates, stores and reports one lock.
void recordSteppedTransponder(const ScanPass &pass, uint32_t ifKhz, uint32_t symbolRate, bool fromList);

// Progress with this many tunings still expected; never goes backwards.
void updateStepProgress(Count64 remaining);
