// The quartz2 tuner's one request and the record it carries, shared by the
// cable and terrestrial tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/ioctl.h>

struct qz2_record {
    int32_t system;    // in: 0 cable; terrestrial 1 DVB-T, 2 DVB-T2
    int32_t start_hz;  // in: lower band edge (terrestrial: the frequency)
    int32_t end_hz;    // in: upper band edge (terrestrial: the frequency)
    uint32_t sr_min;   // in: symbol-rate window (terrestrial: bandwidth as given)
    uint32_t sr_max;   // in: symbol-rate window (terrestrial: 0)
    int32_t found_hz;  // out: carrier frequency, 0 when nothing found
    int32_t found_sr;  // out: symbol rate, 0 when nothing found
    int32_t found_mod; // out: QAM order (cable) or PLP count, -1 for none (terrestrial)
    int32_t reserved[4];
    int32_t plp_id[256];
    int32_t plp_type[256];
};

static_assert(sizeof(qz2_record) == 524 * 4);
static_assert(offsetof(qz2_record, system) == 0 * 4);
static_assert(offsetof(qz2_record, start_hz) == 1 * 4);
static_assert(offsetof(qz2_record, end_hz) == 2 * 4);
static_assert(offsetof(qz2_record, sr_min) == 3 * 4);
static_assert(offsetof(qz2_record, sr_max) == 4 * 4);
static_assert(offsetof(qz2_record, found_hz) == 5 * 4);
static_assert(offsetof(qz2_record, found_sr) == 6 * 4);
static_assert(offsetof(qz2_record, found_mod) == 7 * 4);
static_assert(offsetof(qz2_record, plp_id) == 12 * 4);
static_assert(offsetof(qz2_record, plp_type) == 268 * 4);

// The driver's only request; its number is whatever _IOW encodes on the
// architecture at hand (0x88304A02 on the receiver's MIPS kernel).
#define QZ2_IOCTL_SEARCH _IOW('J', 2, struct qz2_record)

#if defined(__mips__)
static_assert(QZ2_IOCTL_SEARCH == 0x88304A02u);
#elif defined(__x86_64__) || defined(__i386__)
static_assert(QZ2_IOCTL_SEARCH == 0x48304A02u);
#endif
