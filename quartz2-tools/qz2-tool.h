// What the two quartz2 tools do alike: option values, the device node, the
// frequency rounding and the one-write answer lines.
#pragma once

#include <cstdint>
#include <string>

// An option value as atoi reads it, but defined for every text: out-of-range
// numbers are clamped to the int range instead of being undefined.
int qz2_parse_int(const char *text);

// Opens "/dev/zl_qz2_%02d" for reading and writing; -1 on failure.
int qz2_open_device(int index);

// The found frequency rounded to a whole MHz, counted in MHz. Only whole
// kHz count: the digits below 1 kHz play no part in the rounding.
int32_t qz2_round_to_mhz(int32_t found_hz);

// Writes one answer line to standard error with a single write, so that a
// long line reaches the host whole.
void qz2_answer(const std::string &line);
