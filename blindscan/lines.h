// The scanner's only way to write: whole lines on standard output, one
// mutex-guarded write and flush each; and the clock and sleep every part uses.
#pragma once

#include <cstdint>
#include <cstdio>

#include "scan-context.h"

// How a run ends, as the host sees it.
enum ExitCode {
    kExitDone = 0,          // done, stopped, probed, version shown
    kExitFailure = 1,
    kExitBadArguments = 2,
    kExitTimeLimit = 3,
    kExitScanHung = 4,
};

// Formats one line, appends the newline, writes and flushes it under the
// writer's mutex. A failed flush or a stream error raises stopRequested.
void emitLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes one fixed line for a process that is about to end, waiting at most
// waitMs for the writer and for room in the output; false when it gave up.
// The watchdog uses it: a scan thread stuck in a write to a host that stopped
// reading holds the writer, and the forced exit must not wait behind it.
bool emitLineBounded(const char *line, int waitMs);

// Tests read the lines from another stream; standard output otherwise.
void lines_set_output(FILE *stream);

// CLOCK_MONOTONIC in milliseconds; only differences mean anything.
Count64 monotonicMs();

// Sleeps ms milliseconds; an interrupting signal does not shorten it.
void sleepMs(int32_t ms);
