#include "process/jit-crash-file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file-io.h"
#include "unique-fd.h"
#include "host/host-messages.h"

const char *const jit_crash_file_path = "/etc/enigma2/zyn-navigator-jit-cazut";

int open_jit_crash_file(const char *path, int flags)
{
    return open_regular_file(path, flags, 0666).release();
}

void prepare_jit_crash_file(const char *path)
{
    if (geteuid() != 0)
        return;
    unique_fd fd(open_jit_crash_file(path, O_RDWR | O_CREAT));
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
    jit_crash_counts counts{0, 0};
    unique_fd fd(open_jit_crash_file(path, O_RDONLY));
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

void write_jit_crash_file(int, int)
{
    // Not built yet: crashes are not counted, so the file is never written.
}
