// What every scan mode shares: the duplicate rule over the found list, the
// exclusion zones of the steps mode, and the "PROGRES" line.
#pragma once

#include <cstdint>

// 1 when (f kHz, s kS/s) on polarisation p matches a transponder already found.
int isDuplicateTransponder(uint32_t frequencyKhz, uint32_t symbolRate, uint32_t polarisation);

// Marks a transponder found in an earlier slice as seen in the current one;
// 1 when one was reclaimed.
int reclaimTransponder(uint32_t frequencyKhz, uint32_t symbolRate, uint32_t polarisation, uint32_t toleranceKhz);

// Appends [IF - s/2, IF + s/2] unless the zone table is full.
void addExclusionZone(uint32_t ifKhz, uint32_t symbolRate);

// 1 when no zone overlaps the open window (low, high); touching edges are free.
int isWindowFree(uint32_t lowKhz, uint32_t highKhz);

// Writes "PROGRES" when the whole percentage moved; q is the current slice's
// own percentage.
void reportProgress(uint32_t slicePercent);

// Counts the current slice's work as done and shows the progress.
void reportSliceDone();

// Shows 100 % at the end of a scan that was not stopped.
void reportScanDone();
