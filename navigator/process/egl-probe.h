// Tries to bring up an EGL display in a short-lived child process, so that a
// graphics driver that fails, hangs or crashes cannot take the browser with
// it. Plain C library and dynamic loading only: the probe is also tested in a
// program that does not load the web engine (which pulls libEGL in itself).
#pragma once

// Loads `library` (the browser passes "libEGL.so.1") in the child. Returns
// nullptr when accelerated drawing may start, else the fall-back reason word:
// "fara-libEGL", "libEGL-incomplet", "fara-ecran-EGL", "EGL-blocat",
// "EGL-cazut" or "fara-proba". A failed fork gives nullptr: no probe.
const char *probe_egl(const char *library);
