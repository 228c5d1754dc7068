// HbbTV mode: the page's script errors, reported by a page script on the
// channel "zynnaverori" and written to standard error within limits.
#pragma once

#include <glib.h>

enum page_error_verdict {
    PAGE_ERROR_WRITE,
    PAGE_ERROR_NOTICE, // the run's limit is reached: one notice instead
    PAGE_ERROR_DROP,
};

// Counts one page error arriving at `now` (monotonic microseconds): at most
// 100 a second and 5000 a run are written.
page_error_verdict count_page_error(gint64 now);

// The text as one line: valid UTF-8, control characters as spaces, at most
// 200 characters. Caller frees.
gchar *clean_page_error_text(const char *text);
