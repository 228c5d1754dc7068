/*
 * Parses the host's numbers and brings them into the target range before a narrowing cast.
 */
#include "host/host-numbers.h"

#include <glib.h>

#include <climits>
#include <cmath>
#include <cstdlib>

int host_int(const char *text, const char **end)
{
    char *stop = nullptr;
    long value = strtol(text, &stop, 10);
    if (end)
        *end = stop;
    // strtol already stops at the limits of long; these checks do the rest where long is wider
    // than int.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double host_decimal(const char *text, const char **end)
{
    char *stop = nullptr;
    double value = g_ascii_strtod(text, &stop);
    if (end)
        *end = stop;
    return value;
}

double host_clamp(double value, double low, double high, double if_nan)
{
    // Tested first: NaN fails both comparisons below and would come back unchanged.
    if (std::isnan(value))
        return if_nan;
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

int host_double_to_int(double value, int if_nan)
{
    if (std::isnan(value))
        return if_nan;
    // Both int limits are exact as doubles, so the clamped value fits the cast.
    return static_cast<int>(host_clamp(value, INT_MIN, INT_MAX, 0));
}

uint32_t host_key_code(const char *text, const char **end)
{
    char *stop = nullptr;
    guint64 value = g_ascii_strtoull(text, &stop, 10);
    *end = stop;
    return static_cast<uint32_t>(value);
}
