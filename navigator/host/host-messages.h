// The host line protocol's output side and the text helpers that go with it.
#pragma once

#include <glib.h>

// "ZYN-NAV <message>\n" on standard output, flushed at once.
void send_to_host(const char *message);
void send_to_hostf(const char *format, ...) G_GNUC_PRINTF(1, 2);

// One line on standard error (the format holds its newline), written with a
// single write so that a reader never sees it in pieces.
void write_stderr_line(const char *format, ...) G_GNUC_PRINTF(1, 2);

// "-" for a missing or empty text, else standard Base64. Caller frees.
gchar *encode_base64_text(const char *text);
// Empty text for missing, empty or "-"; else the decoded text up to its first
// zero byte, repaired to valid UTF-8. Never nullptr; release with wipe_free.
gchar *decode_base64_arg(const char *arg);
// Overwrites a text with zeros over its length, then frees it.
void wipe_free(gchar *text);
// Appends the text as one JSON string literal, quotes included.
void append_json_string(GString *buffer, const char *text);
// The 2-second heartbeat: sends "VIU" and keeps running.
gboolean heartbeat_tick(gpointer);

// Where the messages go: standard output. Replaceable so that tests can
// record them; nullptr restores the real one.
struct host_message_io {
    void (*send)(const char *message); // one message, without prefix and newline
};
void host_messages_set_io(const host_message_io *io);
