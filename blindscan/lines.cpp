/*
 * Turns printf-style calls into newline-terminated lines and sends them out one at a time under
 * g_scan.writerMutex. The normal path goes through stdio and flushes before it unlocks. The
 * bounded path relies on that flush: it writes to the descriptor directly, and the lines still
 * come out in order. Both use stdout while s_output is null.
 */
#include "lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

static FILE *s_output;

void lines_set_output(FILE *stream)
{
    s_output = stream;
}

void emitLine(const char *format, ...)
{
    // The whole line is formatted first so that it leaves in one write.
    char small[256];
    std::string large;
    char *line = small;
    va_list args;
    va_start(args, format);
    // The longest text kept in small is 254 characters: its NUL sits at index 254, where the
    // newline then goes. From 255 on, the text is formatted again into large.
    int length = vsnprintf(small, sizeof small - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) >= sizeof small - 1) {
        large.resize(length + 1);
        // The first vsnprintf used up args, so the list has to be started again.
        va_start(args, format);
        vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        line = large.data();
    }
    line[length] = '\n';

    FILE *out = s_output ? s_output : stdout;
    pthread_mutex_lock(&g_scan.writerMutex);
    fwrite(line, 1, length + 1, out);
    if (fflush(out) != 0 || ferror(out))
        g_scan.stopRequested = true;
    pthread_mutex_unlock(&g_scan.writerMutex);
}

bool emitLineBounded(const char *line, int waitMs)
{
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += waitMs / 1000;
    deadline.tv_nsec += (waitMs % 1000) * 1000000L;
    // tv_nsec must stay below one billion: 0.7 s plus 1500 ms gives 1 s and 1200000000 ns, carried
    // to 2 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    // This wait and the poll below each get the full waitMs, so a call can take about twice that.
    if (pthread_mutex_timedlock(&g_scan.writerMutex, &deadline) != 0)
        return false;
    // With the writer free the stream holds nothing unflushed, so the line can
    // go straight to the descriptor, where room for it can be waited for.
    FILE *out = s_output ? s_output : stdout;
    pollfd room = {fileno(out), POLLOUT, 0};
    bool written = false;
    if (poll(&room, 1, waitMs) == 1 && (room.revents & POLLOUT)) {
        size_t length = strlen(line);
        std::string whole = std::string(line, length) + '\n';
        written = write(room.fd, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
    }
    pthread_mutex_unlock(&g_scan.writerMutex);
    return written;
}

Count64 monotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Count64>(now.tv_sec) * 1000 + static_cast<Count64>(now.tv_nsec) / 1000000;
}

void sleepMs(int32_t ms)
{
    if (ms <= 0)
        return;
    timespec request = {ms / 1000, (ms % 1000) * 1000000L};
    timespec remaining;
    while (nanosleep(&request, &remaining) != 0) {
        if (errno != EINTR)
            return;
        request = remaining;
    }
}
