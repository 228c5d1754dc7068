/*
 * Drives a blind scan through the tuner library's table of entry points. library_run brings the
 * tuner up step by step, then scanPass cuts each pass into slices and hands them to the library
 * one at a time. Results come back through onLibraryScanEvent while that call is still running,
 * and they meet the scan loop only in g_scan.run. The loop therefore has to set the current pass,
 * the slice's work and a cleared status before each call. libraryScanThread puts the tuner-used
 * mark around the whole run and turns its result into flags.
 */
#include "library-scan.h"

#include <algorithm>
#include <cstring>

#include "bookkeeping.h"
#include "driver-files.h"
#include "frequency.h"
#include "lines.h"
#include "slices.h"

constexpr uint32_t kSignalTypeSatellite = 2;

LibraryTunerAttributes library_tuner_attributes(const BoardProfile &profile)
{
    LibraryTunerAttributes attributes = {};
    attributes.signalType = kSignalTypeSatellite;
    attributes.attrValue1 = profile.attrValue1;
    attributes.lastHex = profile.lastHex;
    attributes.attrValue2 = profile.attrValue2;
    attributes.firstHex = profile.firstHex;
    attributes.attrValue3 = profile.attrValue3;
    // The cast drops the higher bytes, so 0x1234 becomes 0x34; the reserved bytes beside it stay
    // zero from the initialiser.
    attributes.procValue = static_cast<uint8_t>(profile.procValue);
    attributes.attrValue4 = profile.attrValue4;
    return attributes;
}

LibrarySatelliteAttributes library_satellite_attributes()
{
    LibrarySatelliteAttributes attributes = {};
    attributes.words[0] = 24000;
    // Two halves share this word, 400 in the upper and 40 in the lower: 0x01900028.
    attributes.words[1] = 400u << 16 | 40u;
    attributes.words[8] = 1;
    return attributes;
}

LibraryLnbConfig library_lnb_config(const ScanSettings &s)
{
    LibraryLnbConfig lnb = {};
    lnb.twoOscillators = s.loLowMhz != s.loHighMhz;
    lnb.loLowMhz = s.loLowMhz;
    lnb.loHighMhz = s.loHighMhz;
    lnb.kuBand = s.loLowMhz * 1000 >= kKuBandFromKhz;
    return lnb;
}

static void onTransponder(const void *data)
{
    RunState &run = g_scan.run;
    // Copying through a byte array asks no alignment of data and lets the raw line show the bytes
    // in memory order. That line comes before the checks, so rejected and duplicate records leave
    // a trace too.
    uint8_t bytes[sizeof(LibraryTransponder)];
    memcpy(bytes, data, sizeof bytes);
    LibraryTransponder record;
    memcpy(&record, bytes, sizeof record);
    emitLine("JURNAL tp-brut %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x", bytes[0], bytes[1],
             bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
             bytes[12], bytes[13], bytes[14], bytes[15]);
    const uint32_t rf = record.frequencyKhz;
    // The rate's upper limit ends in 999 because the division below cuts it to 70000 at most. The
    // polarisation limit also keeps the index into kPolarisationLetters in range.
    if (rf < 1000000 || rf > 30000000 || record.symbolRate < 500000 || record.symbolRate > 70000999 ||
        record.polarisation > 3) {
        emitLine("JURNAL tp-respins %u %u %u", rf, record.symbolRate, record.polarisation);
        return;
    }
    const uint32_t sr = record.symbolRate / 1000;
    // The duplicate test sees the rate already cut to thousands, so 22000999 counts as 22000. The
    // count test keeps the write below inside the array.
    if (isDuplicateTransponder(rf, sr, record.polarisation) || run.foundCount >= kMaxFound)
        return;
    run.found[run.foundCount++] = {rf, sr, record.polarisation, 0};
    const ScanPass &pass = g_scan.settings.passes[run.currentPass];
    // Left 0 for a frequency on the oscillator's other side.
    uint32_t ifKhz = 0;
    intermediateFromRadio(localOscillatorFor(pass) * 1000, rf, &ifKhz);
    emitLine("TP %u %u -1 %c %u %u", rf, sr, kPolarisationLetters[record.polarisation], ifKhz, record.quality);
}

void onLibraryScanEvent(uint32_t, uint32_t event, void **data)
{
    if (!data || !*data)
        return;
    switch (event) {
    case kLibraryEventStatus:
        memcpy(&g_scan.run.libraryScanStatus, *data, sizeof g_scan.run.libraryScanStatus);
        break;
    case kLibraryEventProgress: {
        uint16_t percent;
        memcpy(&percent, *data, sizeof percent);
        reportProgress(percent);
        break;
    }
    case kLibraryEventTransponder:
        onTransponder(*data);
        break;
    }
}

// Every slice of one pass; the library call itself is not interrupted, so a
// stop is noticed between slices.
static void scanPass(const TunerLibrary &library, int32_t i)
{
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;
    const ScanPass &pass = s.passes[i];
    // Must come before the first library call: onTransponder takes the oscillator from this pass.
    run.currentPass = i;
    emitLine("TRECERE %d %c %u %u %u", i + 1, pass.letter, pass.band, pass.startKhz, pass.endKhz);
    const Count64 passStart = monotonicMs();
    const uint32_t width = slice_width(pass, s.sliceKhz);
    for (uint32_t t = pass.startKhz; t < pass.endKhz && !scan_stopped(); t += width) {
        const uint32_t end = slice_end(pass, t, width);
        // Cleared so that a slice without a status event does not log the previous slice's word.
        run.libraryScanStatus = 0;
        // A slice can reach past the next one's start. For 950000 to 1108000 with a width of
        // 150000, only 150000 counts, so the overlap is not added twice to the progress.
        run.sliceWork = std::min(end - t, width);
        const Count64 sliceStart = monotonicMs();
        LibraryScanRequest request = {1, pass.polarisation, pass.band, t, end, 0, onLibraryScanEvent};
        library.blindScanProcess(s.tuner, &request);
        emitLine("JURNAL felie %u %u stare %u ms %llu", t, end, run.libraryScanStatus, monotonicMs() - sliceStart);
        reportSliceDone();
        // Without this, a pass ending at 1105000 would get a second slice from 1100000 that only
        // repeats the overlap.
        if (end >= pass.endKhz)
            break;
    }
    emitLine("JURNAL trecere %d ms %llu gasite %d", i + 1, monotonicMs() - passStart, run.foundCount);
}

bool library_run(const TunerLibrary &library)
{
    const ScanSettings &s = g_scan.settings;
    RunState &run = g_scan.run;
    const uint32_t tuner = s.tuner;
    // Set before any callback can report progress against it.
    run.progressTotal = passes_width_khz(s);

    int32_t status = library.init();
    if (status != 0) {
        emitLine("EROARE %d init", status);
        return false;
    }
    status = library.open(tuner);
    if (status != 0) {
        emitLine("EROARE %d deschidere", status);
        library.deInit();
        return false;
    }
    const Count64 setupStart = monotonicMs();
    LibraryTunerAttributes attributes = library_tuner_attributes(*g_scan.mode.boardProfile);
    LibrarySatelliteAttributes satellite = library_satellite_attributes();
    LibraryLnbConfig lnb = library_lnb_config(s);
    // The chain stops at the first step that returns non-zero, leaving its code in status and its
    // word for the error line here.
    const char *failed = nullptr;
    if ((status = library.setAttr(tuner, &attributes)) != 0)
        failed = "atribute";
    else if ((status = library.setSatAttr(tuner, &satellite)) != 0)
        failed = "atribute-satelit";
    else if ((status = library.setLnbConfig(tuner, &lnb)) != 0)
        failed = "lnb";
    else if ((status = library.setLnbPower(tuner, 1)) != 0)
        failed = "alimentare-lnb";
    if (failed) {
        emitLine("EROARE %d %s", status, failed);
        library.close(tuner);
        library.deInit();
        return false;
    }
    emitLine("JURNAL pornire-tuner-ms %llu", monotonicMs() - setupStart);
    if (s.diseqcPort != -1 || s.diseqcCommitted != -1 || s.diseqcUncommitted != -1 || s.toneBurst != -1)
        emitLine("JURNAL diseqc nesuportat-biblioteca");
    emitLine("PORNIT %d %llu", s.passCount, run.progressTotal);

    for (int32_t i = 0; i < s.passCount && !scan_stopped(); i++)
        scanPass(library, i);
    // A stopped scan also ends here and returns true; only a failed set-up gives false.
    reportScanDone();
    library.close(tuner);
    library.deInit();
    return true;
}

void *libraryScanThread(void *)
{
    if (writeTunerUsed(1) != 0) {
        emitLine("EROARE 1 tuner-used");
        g_scan.scanFailed = true;
    } else {
        if (!library_run(*g_scan.mode.tunerLibrary))
            g_scan.scanFailed = true;
        writeTunerUsed(0);
    }
    // Set last, once scanFailed is settled and the tuner-used mark has been handled.
    g_scan.scanFinished = true;
    return nullptr;
}
