// Board identification from "/proc/msp/tuner" (HiSilicon platforms) and the
// built-in profiles of boards whose tuner library the scanner can drive.
#pragma once

#include <cstdint>
#include <cstdio>

struct BoardProfile {
    uint32_t tuner;
    uint32_t procValue;
    uint32_t firstHex;
    uint32_t lastHex;
    const char *chipName;
    uint32_t attrValue1;
    uint32_t attrValue2;
    uint32_t attrValue3;
    uint32_t attrValue4;
};

constexpr int kChipNameMax = 47;

// What the tuner's line of "/proc/msp/tuner" says.
struct TunerLine {
    uint32_t procValue;
    uint32_t firstHex;
    uint32_t lastHex;
    char chipName[kChipNameMax + 1];
};

// Reads one line (without needing its newline); true when it is a usable
// line for the tuner.
bool board_parse_tuner_line(const char *line, uint32_t tuner, TunerLine *out);

// Reads the file's lines up to the first usable one for the tuner.
bool board_read_tuner_line(FILE *file, uint32_t tuner, TunerLine *out);

// The first built-in profile that the line matches, or none.
const BoardProfile *board_match_profile(uint32_t tuner, const TunerLine &line);
