// The records that HiSilicon's tuner library takes and hands back, laid out
// as the library has them: 32-bit words in native byte order. Only C headers
// here, so that the layouts can be checked for a 32-bit machine too.
#pragma once

#include <stddef.h>
#include <stdint.h>

// From the matched board profile.
struct LibraryTunerAttributes {
    uint32_t signalType;  // 2
    uint32_t attrValue1;
    uint32_t lastHex;
    uint32_t attrValue2;
    uint32_t firstHex;
    uint32_t attrValue3;
    uint8_t procValue;  // the library keeps only the low byte
    uint8_t reserved[3];
    uint32_t attrValue4;
};

struct LibrarySatelliteAttributes {
    uint32_t words[10];
};

struct LibraryLnbConfig {
    uint32_t twoOscillators;  // 1 when the low and high oscillators differ
    uint32_t loLowMhz;
    uint32_t loHighMhz;
    uint32_t reserved1;
    uint32_t kuBand;  // 1 when the low oscillator is 7500 MHz or more
    uint32_t reserved2[3];
};

// The event numbers of the blind scan's callback.
enum LibraryScanEvent : uint32_t {
    kLibraryEventStatus = 0,       // data: a 32-bit status word
    kLibraryEventProgress = 1,     // data: a 16-bit percent of the slice
    kLibraryEventTransponder = 2,  // data: a LibraryTransponder
};

// data points to a pointer to the event's data.
typedef void (*LibraryScanCallback)(uint32_t tuner, uint32_t event, void **data);

// One slice's blind scan. The callback's address ends the record: the
// seventh word on the 32-bit receiver, a full pointer on 64-bit machines.
struct LibraryScanRequest {
    uint32_t mode;  // 1
    uint32_t polarisation;
    uint32_t band;
    uint32_t startKhz;
    uint32_t endKhz;
    uint32_t reserved;
    LibraryScanCallback callback;
};

struct LibraryTransponder {
    uint32_t frequencyKhz;
    uint32_t symbolRate;  // symbols per second
    uint32_t polarisation;
    uint8_t quality;  // reported as it is in "TP" lines
    uint8_t other[3];
};

static_assert(sizeof(LibraryTunerAttributes) == 8 * sizeof(uint32_t));
static_assert(offsetof(LibraryTunerAttributes, procValue) == 6 * sizeof(uint32_t));
static_assert(sizeof(LibrarySatelliteAttributes) == 10 * sizeof(uint32_t));
static_assert(sizeof(LibraryLnbConfig) == 8 * sizeof(uint32_t));
static_assert(offsetof(LibraryScanRequest, callback) == 6 * sizeof(uint32_t));
static_assert(sizeof(void *) == 4 ? sizeof(LibraryScanRequest) == 7 * sizeof(uint32_t)
                                  : sizeof(LibraryScanRequest) == 6 * sizeof(uint32_t) + sizeof(void *));
static_assert(sizeof(LibraryTransponder) == 16 && offsetof(LibraryTransponder, quality) == 12);
