// Screenshots: the visible screen written as a Netpbm picture, PAM with alpha
// when the path ends in ".pam", binary PPM otherwise.
#pragma once

#include <glib.h>

#include <cstdint>

struct nav_screenshot_state {
    // Id of the one-shot timer that writes option captura after the first
    // page; 0 while none is scheduled.
    guint capture_timer;
};

// Read-only, for tests.
const nav_screenshot_state &screenshot_state();

// Tests: the capture timer removed.
void screenshot_reset();

// Writes a 32-bit B,G,R,A image, rows stride bytes apart, to path. False
// when the file cannot be opened, is a symbolic link or not a regular file,
// or any write or the close fails; a file left half-written is removed.
bool write_screenshot_pixels(const char *path, const uint8_t *pixels, int width, int height,
                             int stride);

// Writes the visible page of the screen to path and tells the host:
// "CAPTURA scrisa" or "EROARE captura" (also without a screen yet, touching
// nothing then).
void capture_screen_for_host(const char *path);

// Called where the first page of the run is reported: schedules option
// captura after captura-dupa-ms milliseconds, once.
void schedule_first_page_capture();
