// Events counted in windows of one second: a window starts with the first
// event one second or more after the start of the previous one.
#pragma once

#include <glib.h>

struct rate_window {
    gint64 start; // monotonic microseconds
    int count;
    bool warned;  // for the caller's one warning a window; cleared with each new window
};

// Counts one event arriving at now; returns its number within its window.
int count_in_rate_window(rate_window *window, gint64 now);
