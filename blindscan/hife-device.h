// "/dev/hife": the board driver's door to the demodulator's own blind scan
// (AVL62X1 and Si2166 NIMs). Its records, its three requests, and the table
// of calls the hife mode makes, which tests fill with a fake device.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

#include "scan-context.h"

// One slice to scan; five zero words stop a running scan.
struct HifeScanRequest {
    uint32_t startMhz;  // the slice centre on an AVL62X1
    uint32_t endMhz;
    uint32_t minRate;   // in the device's rate unit
    uint32_t maxRate;
    uint32_t reserved;
};

// One carrier of the result table.
struct HifeResult {
    uint32_t ifMhz;
    uint32_t symbolRate;    // kS/s
    uint32_t driverData1[2];
    uint32_t deliverySystem;  // SYS_DVBS or SYS_DVBS2
    uint32_t driverData2[3];
};

static_assert(sizeof(HifeScanRequest) == 5 * sizeof(uint32_t));
static_assert(sizeof(HifeResult) == 32);
static_assert(offsetof(HifeResult, deliverySystem) == 4 * sizeof(uint32_t));

// The driver's request numbers on the receiver, given as it defines them;
// the direction bits of a hand-written _IOC would differ on MIPS, so only
// type, number and size are checked here.
constexpr unsigned long HIFE_SELECT_TUNER = 0x40046F67;  // pointer to the tuner number
constexpr unsigned long HIFE_SCAN = 0xC0146F65;         // pointer to a HifeScanRequest
constexpr unsigned long HIFE_RESULTS = 0x6F66;          // null: poll; else the table

static_assert(_IOC_TYPE(HIFE_SELECT_TUNER) == 'o' && _IOC_NR(HIFE_SELECT_TUNER) == 0x67 &&
              _IOC_SIZE(HIFE_SELECT_TUNER) == sizeof(uint32_t));
static_assert(_IOC_TYPE(HIFE_SCAN) == 'o' && _IOC_NR(HIFE_SCAN) == 0x65 &&
              _IOC_SIZE(HIFE_SCAN) == sizeof(HifeScanRequest));
static_assert(_IOC_TYPE(HIFE_RESULTS) == 'o' && _IOC_NR(HIFE_RESULTS) == 0x66 && _IOC_SIZE(HIFE_RESULTS) == 0);
#if defined(__x86_64__) || defined(__i386__) || defined(__arm__) || defined(__aarch64__)
static_assert(HIFE_SELECT_TUNER == _IOW('o', 0x67, uint32_t) && HIFE_SCAN == _IOWR('o', 0x65, HifeScanRequest) &&
              HIFE_RESULTS == _IO('o', 0x66));
#elif defined(__mips__)
// The receiver's driver writes its numbers out as above; MIPS places the
// direction bits elsewhere, so there the first reads as a read request and
// the table request carries no direction at all. Only the literal values
// reach the driver.
static_assert(HIFE_SELECT_TUNER == _IOR('o', 0x67, uint32_t) && HIFE_SCAN == _IOWR('o', 0x65, HifeScanRequest) &&
              HIFE_RESULTS != _IO('o', 0x66));
#endif

// The table read carries no length, so the driver copies every carrier it
// holds by then, which may be more than the poll reported: the table is read
// with room for this many beyond the count.
constexpr int32_t kHifeLateCarriers = 256;
// More carriers than a pass of 1200 MHz holds even 300 kHz apart: a larger
// count is no table to read.
constexpr int32_t kHifeMaxCarriers = 4096;

// The calls the hife mode makes on its two devices: 0 or a count on success,
// -errno on failure.
struct HifeDevice {
    int (*startScan)(int hifeFd, const HifeScanRequest *request);
    int (*pollResults)(int hifeFd);
    // Copies the whole table into the room given. Drivers answer with the
    // number copied or with 0.
    int (*readResults)(int hifeFd, HifeResult *table);
    void (*setupLnb)(int frontendFd, const ScanPass &pass, bool firstPass);
    void (*pause)(int32_t ms);
};

// The driver behind "/dev/hife" and the frontend's LNB set-up.
extern const HifeDevice kHifeDriver;

// Binds the opened device to the tuner: 0 or -errno.
int hife_select_tuner(int hifeFd, uint32_t tuner);
