// Opening and reading inside the carousel tree, which another program
// writes while the browser reads it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <glib.h>

#include "unique-fd.h"

// The reads of carousel files go through here, so that a test can make a
// read fail half-way.
struct CarouselIo {
    ssize_t (*read)(int fd, void *buffer, size_t count);
};
extern const CarouselIo carousel_system_io;

// Opens name below the directory dir without following a symbolic link,
// non-blocking and never as a controlling terminal. Only directories and
// regular files are opened at all: a FIFO, a device node or a socket in the
// tree is only looked at, so it can neither stall the browser nor be woken
// by an open. On success status describes what was opened; otherwise the
// owner holds nothing and errno says why (ENOENT: name does not exist).
unique_fd open_carousel_entry(int dir, const char *name, struct stat *status);

// A stream over the entries of the directory dir, with its own descriptor
// and position; nullptr when it cannot be read.
DIR *open_directory_stream(int dir);

// Reads up to size bytes from the start of fd into a new buffer of size + 1
// bytes (a zero byte after the data), going on after short and interrupted
// reads until the end of the file. nullptr when a read fails: a part of a
// file must never pass for the whole of it.
gchar *read_carousel_bytes(int fd, size_t size, const CarouselIo &io, size_t *length);
