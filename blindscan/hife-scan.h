// The hife mode: the demodulator's own blind scan through "/dev/hife", one
// slice of each pass at a time, its result tables filtered into the found list.
#pragma once

#include <cstdint>

#include "hife-device.h"
#include "scan-context.h"

// The scan thread of this mode: opens both devices, selects the tuner and
// sweeps every pass.
void *hifeScanThread(void *);

// The smallest symbol rate to ask for (kS/s): 1000, or lower as far as
// "--rata-min" asks and the frontend allows, or "--rata-min" when higher.
uint32_t hife_min_rate(int frontendFd);

// Slice width (kHz) of a pass: the AVL62X1's own geometry, or the requested
// width with a 20000 kHz floor (the whole pass for 0 or a wider request).
uint32_t hife_slice_width(const ScanPass &pass, uint32_t sliceKhz, bool avl);

struct HifeSlice {
    uint32_t endKhz;
    HifeScanRequest request;
};

// The slice starting at t (kHz) and its scan request, with the request rates.
HifeSlice hife_slice(const ScanPass &pass, uint32_t startKhz, uint32_t width, bool avl, uint32_t minRate,
                     uint32_t maxRate);

// Filters, de-duplicates, stores and reports the records of one result table.
void hife_process_results(const ScanPass &pass, const HifeResult *table, int32_t count, bool avl);

// Every pass on the open devices, from "JURNAL hife-rate" to the 100 % line.
void hife_run(int frontendFd, int hifeFd, const HifeDevice &device);
