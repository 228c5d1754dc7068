/*
 * Counts events in one-second windows, opening a new one when the old has expired.
 */
#include "rate-window.h"

int count_in_rate_window(rate_window *window, gint64 now)
{
    if (window->count == 0 || now - window->start >= G_USEC_PER_SEC) {
        window->start = now;
        window->count = 0;
        window->warned = false;
    }
    return ++window->count;
}
