// The C library's names for open(): open and open64 (one function on a
// 64-bit system; on a 32-bit one open64 opens files of any size) and, with
// fortified builds, __open_2 and __open64_2. Each is sent through the
// stand-in's open_any(), with the C library's open of the same name for the
// paths the stand-in does not answer. Include once, in the file that defines
// open_any().
#pragma once

#include "entry-points.h"
#include "next-symbol.h"

#include <cstdarg>
#include <fcntl.h>

namespace {

using open_fn = int (*)(const char *, int, ...);

// Defined by the stand-in: opens path, through real where it is not its own.
int open_any(const char *path, int flags, mode_t mode, open_fn real);

// open() reads its third argument only when the flags create a file.
inline mode_t open_mode_argument(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" {

int open_classic(const char *path, int flags, ...) __asm__("open");
int open_large(const char *path, int flags, ...) __asm__("open64");
int open_classic_checked(const char *path, int flags) __asm__("__open_2");
int open_large_checked(const char *path, int flags) __asm__("__open64_2");

int open_classic(const char *path, int flags, ...)
{
    static open_fn real;
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return open_any(path, flags, mode, next_symbol(real, "open"));
}

int open_large(const char *path, int flags, ...)
{
    static open_fn real;
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return open_any(path, flags, mode, next_symbol(real, "open64"));
}

int open_classic_checked(const char *path, int flags)
{
    static open_fn real;
    return open_any(path, flags, 0, next_symbol(real, "open"));
}

int open_large_checked(const char *path, int flags)
{
    static open_fn real;
    return open_any(path, flags, 0, next_symbol(real, "open64"));
}

} // extern "C"
