// The parsers of the driver files the mode choice reads, on any file text:
// "/proc/msp/tuner" (line by line and whole) and "/proc/bus/nim_sockets".
// The first byte picks the tuner number.

#include "board-profile.h"
#include "nim-sockets.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint32_t tuner = data[0] % 4;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    TunerLine line;
    if (board_parse_tuner_line(text.c_str(), tuner, &line)) {
        if (strnlen(line.chipName, sizeof line.chipName) == sizeof line.chipName)
            __builtin_trap();
        (void)board_match_profile(tuner, line);
    }

    if (FILE *file = fmemopen(text.data(), text.size(), "r")) {
        if (board_read_tuner_line(file, tuner, &line) &&
            strnlen(line.chipName, sizeof line.chipName) == sizeof line.chipName)
            __builtin_trap();
        fclose(file);
    }
    if (FILE *file = fmemopen(text.data(), text.size(), "r")) {
        char name[kNimNameMax + 1];
        if (nim_read_name(file, tuner, name) && strnlen(name, sizeof name) == sizeof name)
            __builtin_trap();
        fclose(file);
    }
    return 0;
}
