#include "process/jit-crash-file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "host/host-messages.h"

const char *const jit_crash_file_path = "/etc/enigma2/zyn-navigator-jit-cazut";

int open_jit_crash_file(const char *path, int flags)
{
    int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Back to blocking reads and writes on the regular file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void prepare_jit_crash_file(const char *path)
{
    if (geteuid() != 0)
        return;
    int fd = open_jit_crash_file(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return;
    // Through the descriptor: the name may have been replaced since the open.
    if (fchmod(fd, 0666) != 0)
        send_to_hostf("JIT-REZERVA drepturi %d", errno);
    close(fd);
}

static int count_from_digit(char byte)
{
    if (byte == '1')
        return 1;
    if (byte >= '2' && byte <= '9')
        return 2;
    return 0;
}

jit_crash_counts read_jit_crash_file(const char *path)
{
    jit_crash_counts counts{0, 0};
    int fd = open_jit_crash_file(path, O_RDONLY);
    if (fd < 0)
        return counts;
    char bytes[3];
    ssize_t length;
    do {
        length = read(fd, bytes, sizeof bytes);
    } while (length < 0 && errno == EINTR);
    close(fd);
    if (length >= 1)
        counts.first = count_from_digit(bytes[0]);
    if (length >= 2)
        counts.second = count_from_digit(bytes[1]);
    return counts;
}

static char digit_of(int count)
{
    return static_cast<char>('0' + CLAMP(count, 0, 2));
}

// Written in place and cut to length rather than truncated at the open, so
// that a failed write leaves the old count rather than an empty file.
void write_jit_crash_file(int first, int second, const char *path)
{
    int fd = open_jit_crash_file(path, O_WRONLY | O_CREAT);
    if (fd < 0) {
        send_to_hostf("JIT-REZERVA nescris %d", errno);
        return;
    }
    char text[3];
    size_t length = 0;
    text[length++] = digit_of(first);
    if (second != 0)
        text[length++] = digit_of(second);
    text[length++] = '\n';
    ssize_t written;
    do {
        written = pwrite(fd, text, length, 0);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(length)) {
        send_to_hostf("JIT-REZERVA nescris %d", written < 0 ? errno : EIO);
    } else if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        send_to_hostf("JIT-REZERVA nescris %d", errno);
    } else {
        fsync(fd);
    }
    close(fd);
}
