// HbbTV mode: the page's script errors, reported by a page script on the
// channel "zynnaverori" and written to standard error within limits.
#pragma once

#include <wpe/webkit.h>

enum page_error_verdict {
    PAGE_ERROR_WRITE,
    PAGE_ERROR_NOTICE, // the run's limit is reached: one notice instead
    PAGE_ERROR_DROP,
};

// Counts one page error arriving at `now` (monotonic microseconds): at most
// 100 a second and 5000 a run are written.
page_error_verdict count_page_error(gint64 now);

// Forgets the errors counted so far, as at the start of a run (tests).
void reset_page_error_counts();

// The text as one line: valid UTF-8, control characters as spaces, at most
// 200 characters. Caller frees.
gchar *clean_page_error_text(const char *text);

// Channel "zynnaverori" and the page script that reports script errors on it.
void on_page_error_message(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char page_error_script[];
