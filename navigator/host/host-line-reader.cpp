#include "host/host-line-reader.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

// Room for the longest line, a carriage return and the newline plus at least 64 KiB of fresh
// input per read, so a long line never needs the buffer to move or grow.
static constexpr size_t HOST_READER_CAPACITY = HOST_LINE_MAX + 64 * 1024;

static void wipe(char *bytes, size_t length)
{
    // explicit_bzero: the compiler may not drop it as a dead store.
    if (length)
        explicit_bzero(bytes, length);
}

static bool is_trailing_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Checks one line (its bytes up to, not including, the newline) and hands it
// on. Returns what the handler returned.
static bool deliver_line(char *line, size_t length, bool too_long, host_line_fn on_line, void *data)
{
    // A carriage return before the newline is part of the line's end.
    size_t counted = length && line[length - 1] == '\r' ? length - 1 : length;
    if (too_long || counted > HOST_LINE_MAX || memchr(line, '\0', length)
        || !g_utf8_validate_len(line, length, nullptr))
        return on_line(nullptr, data);
    while (length && is_trailing_blank(line[length - 1]))
        length--;
    line[length] = '\0';
    return on_line(line, data);
}

host_read_result host_reader_read(host_line_reader *reader, int fd, host_line_fn on_line,
                                  void *data)
{
    if (!reader->buffer)
        reader->buffer = static_cast<char *>(g_malloc0(HOST_READER_CAPACITY));
    char *buffer = reader->buffer;

    ssize_t got = read(fd, buffer + reader->used, HOST_READER_CAPACITY - reader->used);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return HOST_READ_MORE;
    if (got <= 0) {
        // End of input; any other error would repeat at every wake-up.
        host_reader_release(reader);
        return HOST_READ_END;
    }

    size_t used = reader->used + static_cast<size_t>(got);
    size_t start = 0;
    while (char *newline = static_cast<char *>(memchr(buffer + start, '\n', used - start))) {
        size_t length = static_cast<size_t>(newline - (buffer + start));
        bool too_long = reader->discarding;
        reader->discarding = false;
        bool go_on = deliver_line(buffer + start, length, too_long, on_line, data);
        wipe(buffer + start, length + 1);
        start += length + 1;
        if (!go_on) {
            reader->used = used;
            host_reader_release(reader);
            return HOST_READ_STOPPED;
        }
    }

    size_t rest = used - start;
    if (reader->discarding || rest > HOST_LINE_MAX + 1) {
        // The unfinished line can no longer be accepted: keep none of it and
        // skip input up to its newline.
        reader->discarding = true;
        wipe(buffer, used);
        reader->used = 0;
        return HOST_READ_MORE;
    }
    if (start) {
        memmove(buffer, buffer + start, rest);
        wipe(buffer + rest, used - rest);
    }
    reader->used = rest;
    return HOST_READ_MORE;
}

void host_reader_release(host_line_reader *reader)
{
    if (reader->buffer) {
        wipe(reader->buffer, HOST_READER_CAPACITY);
        g_free(reader->buffer);
    }
    reader->buffer = nullptr;
    reader->used = 0;
    reader->discarding = false;
}
