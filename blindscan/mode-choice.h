// Which scan mode the board allows, and the probe that only reports it.
#pragma once

// Runs the mode choice over the board's files, writes its "PROFIL" and
// "JURNAL" lines and fills g_scan.mode. Returns the reason word why the
// chip-library mode cannot run, or nullptr when it can (or the hife mode
// was chosen).
const char *mode_choose();

// True when a scan can run in some mode after mode_choose gave reason.
bool mode_any_available(const char *reason);

// "--sonda": reports the choice and ends; the exit code (always 0).
int mode_probe(const char *reason);

// Unloads the tuner library when it is loaded.
void mode_release_library();
