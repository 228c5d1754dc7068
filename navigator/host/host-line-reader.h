// The reader of the host's command lines on standard input.
//
// Reads bytes, not text: the input is the host's, and one bad byte must cost
// one line, never the channel. Lines live only in the reader's own buffer,
// which is overwritten with zeros as soon as a line has been handled (command
// lines carry credentials), and no other copy of the input is ever made.
#pragma once

#include <cstddef>

// Longest accepted line, its newline and a carriage return before it
// excluded. The longest valid command is a state part: "hbbtv-parte
// programe " and 349,529 characters of Base64 make 349,550 bytes.
inline constexpr size_t HOST_LINE_MAX = 384 * 1024;

// Called once per line, in order. line is the line without its trailing
// blanks, carriage return and newline, zero-terminated, valid UTF-8 and free
// of zero bytes; it may be changed in place and is wiped after the call.
// nullptr stands for a line that cannot be a command: longer than
// HOST_LINE_MAX, holding a zero byte, or not UTF-8. Returning false drops
// every line after this one (the run is ending).
typedef bool (*host_line_fn)(char *line, void *data);

struct host_line_reader {
    char *buffer;    // HOST_READER_CAPACITY bytes once the first read came
    size_t used;     // bytes of an unfinished line at the start of buffer
    bool discarding; // the unfinished line is already too long
};

enum host_read_result {
    HOST_READ_MORE,    // wait for more input
    HOST_READ_STOPPED, // the handler asked to stop; later lines were dropped
    HOST_READ_END,     // end of input or a lasting read error; unread lines dropped
};

// One read from fd, then every complete line it finished goes to on_line.
// Reads once per call, so a blocking descriptor that polled readable never
// blocks.
host_read_result host_reader_read(host_line_reader *reader, int fd, host_line_fn on_line,
                                  void *data);
// Wipes and frees the buffer; the reader can be used again afterwards.
void host_reader_release(host_line_reader *reader);
