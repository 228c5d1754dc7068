// The command line: every option, its bounds and its error word.
#pragma once

#include <cstdint>

#include "scan-context.h"

enum class OptionsOutcome { Accepted, ShowVersion, Rejected };

struct OptionsResult {
    OptionsOutcome outcome;
    const char *errorWord;  // for Rejected: the word after "EROARE 2"
};

inline constexpr char kVersion[] = "0.8.0";

// Reads a whole signed 32-bit integer (decimal, 0x hexadecimal or 0 octal,
// leading blanks and a sign allowed) and stores it as unsigned 32 bits.
// 0 on success; -1 leaves *result unchanged.
int parseUnsigned(const char *text, uint32_t *result);

// Reads argv[1..argc-1] into settings, left to right; the first bad
// argument decides the error word.
OptionsResult options_parse(int argc, const char *const *argv, ScanSettings &settings);
