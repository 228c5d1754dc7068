// Numbers in the host's command arguments. Whatever the host writes, the
// result is defined: integers are clamped to the int range, decimals are
// clamped while still floating point, and a NaN gets a chosen value, since
// converting NaN, infinity or an out-of-range double to an integer is
// undefined.
#pragma once

#include <cstdint>

// Leading blanks and a sign allowed, decimal digits up to the first other
// character, 0 when there are none; clamped to the int range (so it equals
// atoi wherever atoi is defined). end, when given, gets the first character
// after the number (text itself when there was none).
int host_int(const char *text, const char **end = nullptr);

// Locale-independent decimal number (point, optional exponent, also "nan"
// and "inf"), leading blanks skipped, 0 when there is none.
double host_decimal(const char *text, const char **end = nullptr);

// value clamped to low..high; if_nan for NaN.
double host_clamp(double value, double low, double high, double if_nan);

// value truncated toward zero after clamping to the int range; if_nan for NaN.
int host_double_to_int(double value, int if_nan);

// Unsigned decimal key code, leading blanks skipped, of which the low 32 bits
// count; end gets the first character after the number.
uint32_t host_key_code(const char *text, const char **end);
