// The frequency rule: how an intermediate frequency on a pass maps to the
// radio frequency and back. Ku-band oscillators (7500 MHz and up) sit below
// the signal, C-band ones above it.
#pragma once

#include <cstdint>

#include "scan-context.h"

constexpr uint32_t kKuBandFromKhz = 7500000;

// The intermediate-frequency band that satellite tuners receive.
constexpr uint32_t kIfLowKhz = 950000;
constexpr uint32_t kIfHighKhz = 2150000;

// The pass's LNB oscillator in MHz.
uint32_t localOscillatorFor(const ScanPass &pass);

// Radio frequency (kHz) of an intermediate frequency with oscillator loKhz.
uint32_t radioFromIntermediate(uint32_t loKhz, uint32_t ifKhz);

// Intermediate frequency of a radio frequency with oscillator loKhz; false
// when the radio frequency lies on the other side of the oscillator or on it.
bool intermediateFromRadio(uint32_t loKhz, uint32_t rfKhz, uint32_t *ifKhz);
