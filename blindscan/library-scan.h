// The chip-library mode: HiSilicon's tuner library drives tuner, demodulator
// and LNB itself and runs the blind scan of each slice, reporting status,
// progress and transponders through a callback.
#pragma once

#include <cstdint>

#include "board-profile.h"
#include "library-records.h"
#include "scan-context.h"

// The scan thread of this mode: marks the tuner as used around library_run.
void *libraryScanThread(void *);

// Set-up of the tuner through the library and every pass, from "PORNIT" to
// the 100 % line and the tuner's release; false after a failure it has
// reported (the steps done so far undone).
bool library_run(const TunerLibrary &library);

// The callback given to the blind scan; data points to a pointer to the
// event's data. Runs while the scan thread waits inside the library.
void onLibraryScanEvent(uint32_t tuner, uint32_t event, void **data);

LibraryTunerAttributes library_tuner_attributes(const BoardProfile &profile);
LibrarySatelliteAttributes library_satellite_attributes();
LibraryLnbConfig library_lnb_config(const ScanSettings &settings);
