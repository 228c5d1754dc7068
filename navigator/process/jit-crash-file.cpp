#include "process/jit-crash-file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "file-io.h"
#include "host/host-messages.h"
#include "unique-fd.h"

// Opened only through open_regular_file (mode 0666 when created): the file
// lies in a folder the host shares and we run as root, so a planted link or
// device must not be followed.
const char *const jit_crash_file_path = "/etc/enigma2/zyn-navigator-jit-cazut";

void prepare_jit_crash_file(const char *path)
{
    if (geteuid() != 0)
        return;
    unique_fd fd = open_regular_file(path, O_RDWR | O_CREAT, 0666);
    if (!fd.is_valid())
        return;
    // Through the descriptor: the name may have been replaced since the open.
    if (fchmod(fd.get(), 0666) != 0)
        send_to_hostf("JIT-REZERVA drepturi %d", errno);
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
    jit_crash_counts counts{ 0, 0 };
    unique_fd fd = open_regular_file(path, O_RDONLY);
    if (!fd.is_valid())
        return counts;
    char bytes[3];
    ssize_t length;
    do {
        length = read(fd.get(), bytes, sizeof bytes);
    } while (length < 0 && errno == EINTR);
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
    unique_fd fd = open_regular_file(path, O_WRONLY | O_CREAT, 0666);
    if (!fd.is_valid()) {
        send_to_hostf("JIT-REZERVA nescris %d", errno);
        return;
    }
    char text[3];
    size_t length = 0;
    text[length++] = digit_of(first);
    if (second != 0)
        text[length++] = digit_of(second);
    text[length++] = '\n';
    if (!write_all(fd.get(), text, length)
        || ftruncate(fd.get(), static_cast<off_t>(length)) != 0) {
        send_to_hostf("JIT-REZERVA nescris %d", errno);
        return;
    }
    fsync(fd.get());
}
