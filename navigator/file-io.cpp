/*
 * Moves whole buffers through read and write, and opens paths that must lead to a regular file.
 * The loops keep their position in locals, so a short or interrupted call resumes where it
 * stopped.
 */
#include "file-io.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool write_all(int fd, const void *bytes, size_t length)
{
    auto *next = static_cast<const uint8_t *>(bytes);
    while (length) {
        ssize_t written = write(fd, next, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        // A return of zero sets no errno, and retrying it might never end, so EIO is reported.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

ssize_t read_up_to(int fd, void *bytes, size_t size,
                   ssize_t (*read_fn)(int fd, void *buffer, size_t count))
{
    auto *start = static_cast<uint8_t *>(bytes);
    size_t done = 0;
    while (done < size) {
        ssize_t got = read_fn(fd, start + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

unique_fd open_regular_file(const char *path, int flags, mode_t mode)
{
    unique_fd fd(open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd.is_valid())
        return fd;
    struct stat status;
    // Checked on the open descriptor, so the path cannot be swapped between check and use.
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        // Closed before errno is set, because close may change errno.
        fd.reset();
        errno = EINVAL;
        return fd;
    }
    // O_NONBLOCK was only for the open; reads and writes on the file block.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}
