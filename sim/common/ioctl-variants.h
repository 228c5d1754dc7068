// The C library's names for ioctl(): ioctl and, where time_t was 32 bits,
// __ioctl_time64, which programs with 64-bit time call (it converts the time
// records of a few requests). Each is sent through the stand-in's
// ioctl_any(), with the C library's ioctl of the same name for the
// descriptors the stand-in does not answer. Include once, in the file that
// defines ioctl_any().
#pragma once

#include "entry-points.h"
#include "next-symbol.h"

#include <cstdarg>

namespace {

using ioctl_fn = int (*)(int, unsigned long, ...);

// Defined by the stand-in: carries out request, through real where fd is
// not its own.
int ioctl_any(int fd, unsigned long request, void *arg, ioctl_fn real);

} // namespace

extern "C" {

int ioctl_classic(int fd, unsigned long request, ...) __asm__("ioctl");

int ioctl_classic(int fd, unsigned long request, ...)
{
    static ioctl_fn real;
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return ioctl_any(fd, request, arg, next_symbol(real, "ioctl"));
}

#ifdef SIM_TIME64_NAMES
int ioctl_time64(int fd, unsigned long request, ...) __asm__("__ioctl_time64");

int ioctl_time64(int fd, unsigned long request, ...)
{
    static ioctl_fn real;
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return ioctl_any(fd, request, arg, next_symbol(real, "__ioctl_time64"));
}
#endif

} // extern "C"
