// The C library's other names for open(): programs reach it as open64 or,
// with fortified builds, as __open_2 / __open64_2. Each is sent through the
// stand-in's own open(). Include once, in the file that defines open().
#pragma once

#include <cstdarg>
#include <fcntl.h>

namespace {

// open() reads its third argument only when the flags create a file.
inline mode_t open_mode_argument(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" {

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return open(path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    return open(path, flags, 0);
}

int __open64_2(const char *path, int flags)
{
    return open(path, flags, 0);
}

} // extern "C"
