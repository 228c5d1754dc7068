// What the two quartz2 tools do alike: option values, the device node, the
// frequency rounding and the one-write answer lines.
#pragma once

#include <cstdint>
#include <string>

// An option value as atoi reads it, but defined for every text: out-of-range
// numbers are clamped to the int range instead of being undefined.
int qz2_parse_int(const char *text);

// The cable tool's options: the device index and the symbol-rate window in
// S/s, widened by 1 MS/s on each side without wrapping.
struct qz2_cable_options {
    int index = 1;
    uint32_t sr_low = 6875000;
    uint32_t sr_high = 6900000;
};
qz2_cable_options qz2_parse_cable_options(int argc, const char *const *argv);

// The terrestrial tool's options; a zero system, frequency or bandwidth means
// the option is missing.
struct qz2_terrestrial_options {
    int index = 1;
    int system = 0;
    int freq = 0;
    int bandwidth = 0;
};
qz2_terrestrial_options qz2_parse_terrestrial_options(int argc, const char *const *argv);

// Opens "/dev/zl_qz2_%02d" for reading and writing; -1 on failure.
int qz2_open_device(int index);

// The found frequency rounded to a whole MHz, counted in MHz. Only whole
// kHz count: the digits below 1 kHz play no part in the rounding.
int32_t qz2_round_to_mhz(int32_t found_hz);

// Writes one answer line to standard error with a single write, so that a
// long line reaches the host whole.
void qz2_answer(const std::string &line);
