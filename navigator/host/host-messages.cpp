/*
 * Sends the browser's messages to the host and converts the texts that travel with them. Plain and
 * formatted messages take one path: the text is built in full, then handed to current_io, which is
 * standard output unless a test replaces it. Decoded arguments may hold typed secrets, so
 * intermediate buffers are zeroed before they are freed and the result is meant for wipe_free.
 */
#include "host/host-messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "file-io.h"

static void write_host_line(const char *message)
{
    // One formatted write and a flush: the host sees each line whole and at once.
    fprintf(stdout, "ZYN-NAV %s\n", message);
    fflush(stdout);
}

static const host_message_io real_io = { write_host_line };
static const host_message_io *current_io = &real_io;

void host_messages_set_io(const host_message_io *io)
{
    current_io = io ? io : &real_io;
}

void send_to_host(const char *message)
{
    current_io->send(message);
}

void send_to_hostf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_autofree gchar *message = g_strdup_vprintf(format, args);
    va_end(args);
    send_to_host(message);
}

void write_stderr_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_autofree gchar *line = g_strdup_vprintf(format, args);
    va_end(args);
    // Nothing to do when standard error is gone.
    write_all(STDERR_FILENO, line, strlen(line));
}

gchar *encode_base64_text(const char *text)
{
    if (!text || !*text)
        return g_strdup("-");
    return g_base64_encode(reinterpret_cast<const guchar *>(text), strlen(text));
}

gchar *decode_base64_arg(const char *arg)
{
    if (!arg || !*arg || g_str_equal(arg, "-"))
        return g_strdup("");

    gsize length = 0;
    guchar *decoded = g_base64_decode(arg, &length);
    // One byte more than was decoded, as g_base64_decode adds no terminator; when nothing was
    // decoded this is a one-byte empty string.
    gchar *text = static_cast<gchar *>(g_malloc(length + 1));
    if (length)
        memcpy(text, decoded, length);
    text[length] = '\0';
    if (decoded)
        explicit_bzero(decoded, length);
    g_free(decoded);

    if (g_utf8_validate(text, -1, nullptr))
        return text;
    gchar *repaired = g_utf8_make_valid(text, -1);
    // The repair made a second copy, so the first is wiped over its full decoded length before it
    // goes.
    explicit_bzero(text, length);
    g_free(text);
    return repaired;
}

void wipe_free(gchar *text)
{
    if (!text)
        return;
    explicit_bzero(text, strlen(text));
    g_free(text);
}

void append_json_string(GString *buffer, const char *text)
{
    g_string_append_c(buffer, '"');
    for (const char *p = text; *p; p++) {
        // Unsigned, because a UTF-8 byte such as 0xc4 would be negative as a signed char and fall
        // into the control character branch.
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x20) {
            g_string_append_printf(buffer, "\\u%04x", byte);
        } else if (byte == '"' || byte == '\\') {
            g_string_append_c(buffer, '\\');
            g_string_append_c(buffer, static_cast<char>(byte));
        } else {
            g_string_append_c(buffer, static_cast<char>(byte));
        }
    }
    g_string_append_c(buffer, '"');
}

gboolean heartbeat_tick(gpointer)
{
    send_to_host("VIU");
    return G_SOURCE_CONTINUE;
}
