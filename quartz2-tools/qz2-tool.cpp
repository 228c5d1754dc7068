#include "qz2-tool.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int qz2_parse_int(const char *text)
{
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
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
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}
