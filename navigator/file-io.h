// Small file helpers the whole browser shares: writing a buffer whole, and
// opening a file that must be a regular one.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "unique-fd.h"

// Writes all length bytes, again after short writes and interruptions.
// False on the first failed write (errno says why).
bool write_all(int fd, const void *bytes, size_t length);

// Opens path with flags (close-on-exec added) without following a link at
// its last component and without blocking on a FIFO or a device. Unless it
// is a regular file the owner holds nothing and errno says why; a regular
// file is left in blocking mode. For paths in folders others can write to
// while we run as root: a planted link or special file must neither
// redirect nor stall us.
unique_fd open_regular_file(const char *path, int flags, mode_t mode = 0666);
