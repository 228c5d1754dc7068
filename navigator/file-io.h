// Small file helpers the whole browser shares: writing a buffer whole,
// reading up to a size, and opening a file that must be a regular one.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

#include "unique-fd.h"

// Writes all length bytes, again after short writes and interruptions.
// False on the first failed write (errno says why).
bool write_all(int fd, const void *bytes, size_t length);

// Reads into bytes until size bytes or the end of the file, again after
// short reads and interruptions, with read_fn (read(2) unless a test's
// stand-in). The count read, or -1 on the first failed read (errno says why).
ssize_t read_up_to(int fd, void *bytes, size_t size,
                   ssize_t (*read_fn)(int fd, void *buffer, size_t count) = read);

// Opens path with flags (close-on-exec added) without following a link at
// its last component and without blocking on a FIFO or a device. Unless it
// is a regular file the owner holds nothing and errno says why; a regular
// file is left in blocking mode. For paths in folders others can write to
// while we run as root: a planted link or special file must neither
// redirect nor stall us.
unique_fd open_regular_file(const char *path, int flags, mode_t mode = 0666);
