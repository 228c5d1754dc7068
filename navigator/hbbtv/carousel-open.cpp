/*
 * Opens entries relative to a directory descriptor and reads them whole into memory. An entry is
 * looked at, opened and looked at again, so the status handed back belongs to the descriptor.
 */
#include "hbbtv/carousel-open.h"

#include "file-io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const CarouselIo carousel_system_io = { read };

unique_fd open_carousel_entry(int dir, const char *name, struct stat *status)
{
    struct stat seen;
    if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return unique_fd();
    bool directory = S_ISDIR(seen.st_mode);
    if (!directory && !S_ISREG(seen.st_mode)) {
        // An errno is set by hand because the look itself succeeded.
        errno = S_ISLNK(seen.st_mode) ? ELOOP : EINVAL;
        return unique_fd();
    }
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    unique_fd fd(openat(dir, name, directory ? flags | O_DIRECTORY : flags));
    if (!fd.is_valid())
        return fd;
    // The producer may have replaced the entry between the look and the open.
    if (fstat(fd.get(), status) != 0 || status->st_dev != seen.st_dev
        || status->st_ino != seen.st_ino || (status->st_mode & S_IFMT) != (seen.st_mode & S_IFMT)) {
        errno = ESTALE;
        return unique_fd();
    }
    return fd;
}

DIR *open_directory_stream(int dir)
{
    // Opening "." anew gives the stream its own position; a dup would share the one of dir.
    unique_fd fd(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *stream = fd.is_valid() ? fdopendir(fd.get()) : nullptr;
    if (stream)
        (void)fd.release(); // the stream closes it
    return stream;
}

gchar *read_carousel_bytes(int fd, size_t size, const CarouselIo &io, size_t *length)
{
    gchar *bytes = static_cast<gchar *>(g_malloc(size + 1));
    ssize_t done = read_up_to(fd, bytes, size, io.read);
    if (done < 0) {
        g_free(bytes);
        return nullptr;
    }
    // The extra byte of the buffer keeps this in range even when done equals size.
    bytes[done] = '\0';
    *length = static_cast<size_t>(done);
    return bytes;
}
