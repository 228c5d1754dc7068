// The host's side of the channel on any byte stream: the line reader fed in
// pieces of any size through a pipe, and every line it hands on carried out
// by the command dispatch, whose outward calls go to empty stand-ins.
//
// Input: pieces, each a length byte and that many bytes.

#include "commands/host-command-dispatch.h"
#include "commands/host-command-io.h"
#include "hbbtv/hbbtv-bridge.h"
#include "host/host-line-reader.h"
#include "host/host-messages.h"
#include "run-state.h"
#include "unique-fd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

namespace {

void ignore_message(const char *) {}
void ignore_rects(const nav_rect *, int) {}
void ignore() {}
void ignore_bool(bool) {}
void ignore_key(uint32_t, int32_t) {}
void ignore_event(uint32_t, uint32_t, bool) {}
void ignore_text(const char *) {}
void ignore_query(bool, bool) {}
hbbtv_part_taken refuse_part(const char *, const char *)
{
    return hbbtv_part_taken::refused;
}
void ignore_value(const char *, const char *) {}

const host_message_io message_io = { ignore_message };
const host_command_io command_io_stand_in = {
    ignore_rects, ignore,      ignore,      ignore_bool,  ignore_bool, ignore_key,
    ignore_event, ignore_text, ignore_text, ignore_query, refuse_part, ignore_value,
};

bool carry_out(char *line, void *)
{
    // "captura" writes a file wherever its argument says; its path rules
    // have tests of their own.
    if (line && strncmp(line, "captura", 7) == 0)
        return true;
    return line ? run_host_command(line) : true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    host_messages_set_io(&message_io);
    host_commands_set_io(&command_io_stand_in);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) < 0)
        return 0;
    unique_fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    host_line_reader reader = {};
    bool ended = false;
    size_t at = 0;
    while (at < size && !ended) {
        size_t piece = data[at++];
        piece = piece < size - at ? piece : size - at;
        if (piece && write(write_end.get(), data + at, piece) != static_cast<ssize_t>(piece))
            break;
        at += piece;
        ended = host_reader_read(&reader, read_end.get(), carry_out, nullptr) != HOST_READ_MORE;
    }
    // The reader sees the end of the input.
    write_end.reset();
    while (!ended)
        ended = host_reader_read(&reader, read_end.get(), carry_out, nullptr) != HOST_READ_MORE;
    host_reader_release(&reader);
    // Commands change the run state; every input starts from a fresh one.
    options = {};
    run = {};
    return 0;
}
