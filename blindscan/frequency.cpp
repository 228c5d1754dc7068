/*
 * Picks a pass's oscillator and converts between intermediate and radio frequency in unsigned kHz,
 * refusing differences that would be zero or wrap.
 */
#include "frequency.h"

uint32_t localOscillatorFor(const ScanPass &pass)
{
    const ScanSettings &s = g_scan.settings;
    return pass.band == 1 && s.loHighMhz != s.loLowMhz ? s.loHighMhz : s.loLowMhz;
}

uint32_t radioFromIntermediate(uint32_t loKhz, uint32_t ifKhz)
{
    // Oscillator 9750000 with 1501000 gives 11251000; 5150000 with 1000000 gives 4150000.
    return loKhz >= kKuBandFromKhz ? loKhz + ifKhz : loKhz - ifKhz;
}

bool intermediateFromRadio(uint32_t loKhz, uint32_t rfKhz, uint32_t *ifKhz)
{
    if (loKhz >= kKuBandFromKhz) {
        if (rfKhz <= loKhz)
            return false;
        *ifKhz = rfKhz - loKhz;
    } else {
        if (rfKhz >= loKhz)
            return false;
        *ifKhz = loKhz - rfKhz;
    }
    return true;
}
