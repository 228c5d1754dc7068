// Reading a whole file from a preloaded stand-in through the C library's own
// open, read and close, past any the stand-in defines itself.
#pragma once

#include "entry-points.h"
#include "next-symbol.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

// Private to each library, cached pointers included: a copy shared by two
// stand-ins preloaded together would call one of them through the other's
// open and loop back into it.
namespace {

// False when the file cannot be opened.
inline bool read_real_file(const char *path, std::string &text)
{
    static int (*real_open)(const char *, int, ...);
    static ssize_t (*real_read)(int, void *, size_t);
    static int (*real_close)(int);
    text.clear();
    int fd = next_symbol(real_open, own_offset_name("open", "open64"))(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    for (ssize_t n; (n = next_symbol(real_read, "read")(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    next_symbol(real_close, "close")(fd);
    return true;
}

} // namespace
