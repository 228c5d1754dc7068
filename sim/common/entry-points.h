// The C library's entry points for the calls a stand-in catches.
//
// On a 32-bit system glibc has several entry points for a call that takes
// file offsets or time: the classic one with 32-bit off_t and time_t (open,
// stat, clock_gettime), one with 64-bit offsets (open64, stat64) and one with
// 64-bit time as well (__stat64_time64, __clock_gettime64). A program's call
// reaches the one its compile flags bind the plain name to: the receiver's
// programs the classic ones, a system with 64-bit time by default the others,
// and a library built otherwise may call any of them. A stand-in catches
// every one:
// - it defines each under its symbol name, declared with an asm label, since
//   the headers bind the plain name to one of them, which may be the one the
//   stand-in also defines under its own name;
// - it passes a record it does not read (a stat buffer, an ioctl argument)
//   through to the C library's function of the same name;
// - it reads and writes a time record in the layout of its entry point.
// On a 64-bit system the pairs are the same function, and glibc has no
// 64-bit time names.
#pragma once

#include <cstdint>
#include <endian.h>
#include <features.h>

// glibc has the 64-bit time entry points only where time_t was 32 bits.
#if __TIMESIZE == 32
#define SIM_TIME64_NAMES 1
#endif

// Time records of the classic entry points: time_t and the fields are long.
using classic_time_t = long;

struct classic_timespec {
    long tv_sec;
    long tv_nsec;
};

struct classic_timeval {
    long tv_sec;
    long tv_usec;
};

#ifdef SIM_TIME64_NAMES
// Time records of the 64-bit time entry points, as glibc lays them out.
using time64_time_t = int64_t;

struct time64_timespec {
    int64_t tv_sec;
#if __BYTE_ORDER == __BIG_ENDIAN
    int32_t padding;
    int32_t tv_nsec;
#else
    int32_t tv_nsec;
    int32_t padding;
#endif
};

struct time64_timeval {
    int64_t tv_sec;
    int64_t tv_usec;
};
#endif

namespace {

// The names that this file's own calls reach, for its calls to the C library
// past the stand-ins: the one whose records match the file's own types.
constexpr const char *own_offset_name(const char *classic, const char *large)
{
#ifdef __USE_FILE_OFFSET64
    (void)classic;
    return large;
#else
    (void)large;
    return classic;
#endif
}

constexpr const char *own_time_name(const char *classic, const char *time64)
{
#ifdef __USE_TIME64_REDIRECTS
    (void)classic;
    return time64;
#else
    (void)time64;
    return classic;
#endif
}

} // namespace
