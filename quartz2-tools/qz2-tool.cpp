/*
 * Turns argument lists into settings, opens the tuner's node and writes answers for both tools.
 * The tools parse first, because the parsed index names the node to open, then send the request
 * themselves and return here to round the found frequency and print the line. Nothing is kept
 * between calls.
 */
#include "qz2-tool.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

int qz2_parse_int(const char *text)
{
    long value = strtol(text, nullptr, 10);
    // Where long is 32 bits, strtol has already clamped and these tests change nothing; where it
    // is 64 bits, they do the clamping.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Option names are matched without regard to case; an option given last has
// no value and is ignored.
qz2_cable_options qz2_parse_cable_options(int argc, const char *const *argv)
{
    // An --sr value can stretch the default window but not shrink it: --sr 6000000 alone gives
    // 5000000 to 7900000 after the widening.
    qz2_cable_options o;
    for (int i = 1; i + 1 < argc; i++) {
        if (strcasecmp(argv[i], "--idx") == 0) {
            o.index = qz2_parse_int(argv[++i]);
        } else if (strcasecmp(argv[i], "--sr") == 0) {
            // A negative value turns into a huge unsigned rate: -1 raises the upper edge to
            // 4294967295, which the widening below must not wrap.
            uint32_t v = static_cast<uint32_t>(qz2_parse_int(argv[++i]));
            if (v > o.sr_high)
                o.sr_high = v;
            if (v < o.sr_low)
                o.sr_low = v;
        }
    }
    // A wrapped upper edge would make every channel fail without a word.
    o.sr_high = o.sr_high > UINT32_MAX - 1000000 ? UINT32_MAX : o.sr_high + 1000000;
    o.sr_low = o.sr_low < 1000000 ? 0 : o.sr_low - 1000000;
    return o;
}

qz2_terrestrial_options qz2_parse_terrestrial_options(int argc, const char *const *argv)
{
    qz2_terrestrial_options o;
    for (int i = 1; i + 1 < argc; i++) {
        if (strcasecmp(argv[i], "--idx") == 0)
            o.index = qz2_parse_int(argv[++i]);
        else if (strcasecmp(argv[i], "--freq") == 0)
            o.freq = qz2_parse_int(argv[++i]);
        else if (strcasecmp(argv[i], "--bw") == 0)
            o.bandwidth = qz2_parse_int(argv[++i]);
        else if (strcasecmp(argv[i], "--ds") == 0)
            o.system = qz2_parse_int(argv[++i]);
    }
    return o;
}

int qz2_open_device(int index)
{
    char path[32];
    snprintf(path, sizeof path, "/dev/zl_qz2_%02d", index);
    return open(path, O_RDWR);
}

int32_t qz2_round_to_mhz(int32_t found_hz)
{
    int32_t khz = found_hz / 1000;
    int32_t mhz = found_hz / 1000000;
    if (khz % 1000 >= 500)
        mhz++;
    return mhz;
}

void qz2_answer(const std::string &line)
{
    const char *p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Other errors drop the rest of the line, and the caller is not told.
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}
