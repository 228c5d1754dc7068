#include "web/site-zoom.h"

#include "file-io.h"
#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "run-state.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static nav_site_zoom_state state;

const nav_site_zoom_state &site_zoom_state()
{
    return state;
}

void site_zoom_reset()
{
    g_clear_pointer(&state.zooms, g_hash_table_unref);
    g_clear_pointer(&state.file_path, g_free);
    g_clear_pointer(&state.key, g_free);
}

static constexpr int zoom_file_max_lines = 2000;

void set_up_site_zooms()
{
    if (options.date && !options.efemer && !options.hbbtv)
        state.file_path = g_build_filename(options.date, "mariri.txt", nullptr);
    state.zooms = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    if (state.file_path)
        read_site_zoom_file();
}

// "host percent": the host up to the first blank, the percent an integer at
// the start of the rest; anything else is skipped.
static void read_site_zoom_line(const char *line, const char *end)
{
    const char *blank = static_cast<const char *>(memchr(line, ' ', end - line));
    if (!blank || blank == line)
        return;
    g_autofree gchar *rest = g_strndup(blank + 1, end - blank - 1);
    int percent = host_int(rest);
    if (percent < zoom_min_percent || percent > zoom_max_percent)
        return;
    g_hash_table_replace(state.zooms, g_strndup(line, blank - line), GINT_TO_POINTER(percent));
}

void read_site_zoom_file()
{
    if (!state.file_path)
        return;
    unique_fd fd = open_regular_file(state.file_path, O_RDONLY);
    if (!fd.is_valid())
        return;
    // Line by line: only the first lines count, however long the file.
    g_autoptr(GIOChannel) channel = g_io_channel_unix_new(fd.get());
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_line_term(channel, "\n", 1);
    for (int n = 0; n < zoom_file_max_lines; n++) {
        g_autofree gchar *line = nullptr;
        gsize length = 0, end = 0;
        if (g_io_channel_read_line(channel, &line, &length, &end, nullptr) != G_IO_STATUS_NORMAL)
            break;
        read_site_zoom_line(line, line + end);
    }
}

void write_site_zoom_file()
{
    if (!state.file_path || !state.zooms)
        return;
    g_autoptr(GString) text = g_string_new(nullptr);
    GHashTableIter iter;
    gpointer host, percent;
    g_hash_table_iter_init(&iter, state.zooms);
    while (g_hash_table_iter_next(&iter, &host, &percent))
        g_string_append_printf(text, "%s %d\n", static_cast<const char *>(host),
                               GPOINTER_TO_INT(percent));

    // Synced before the rename: after a power cut the table is either the
    // old one or the new one, never an empty file.
    g_autofree gchar *new_path = g_strconcat(state.file_path, ".nou", nullptr);
    unique_fd fd = open_regular_file(new_path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd.is_valid()) {
        bool written = write_all(fd.get(), text->str, text->len) && fsync(fd.get()) == 0;
        if (fd.reset() != 0 || !written || rename(new_path, state.file_path) != 0)
            unlink(new_path);
    }
}

void store_site_zoom(int percent, bool forget)
{
    if (state.key && state.zooms) {
        if (forget)
            g_hash_table_remove(state.zooms, state.key);
        else
            g_hash_table_replace(state.zooms, g_strdup(state.key), GINT_TO_POINTER(percent));
    }
    write_site_zoom_file();
}

gchar *site_zoom_key_of(const char *address)
{
    if (!address)
        return nullptr;
    // Only the scheme and the authority are parsed, strictly: the engine
    // reports addresses as they are, and a bare "%" or a bad escape in the
    // path, query or fragment would fail the parse of the whole address.
    const char *scheme = g_uri_peek_scheme(address);
    if (!scheme)
        return nullptr;
    const char *authority = address + strlen(scheme) + 1;
    if (strncmp(authority, "//", 2) != 0)
        return nullptr;
    authority += 2;
    g_autofree gchar *head = g_strndup(address, authority + strcspn(authority, "/?#") - address);
    g_autoptr(GUri) uri = g_uri_parse(head, G_URI_FLAGS_NONE, nullptr);
    const char *host = uri ? g_uri_get_host(uri) : nullptr;
    if (!host || !*host)
        return nullptr;
    for (const char *p = host; *p; p++) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte <= ' ' || byte == 0x7f)
            return nullptr;
    }
    return g_ascii_strdown(host, -1);
}

void take_site_of(const char *address)
{
    g_clear_pointer(&state.key, g_free);
    state.key = site_zoom_key_of(address);
}

bool stored_site_zoom(int *percent)
{
    gpointer stored = nullptr;
    if (!state.key || !state.zooms
        || !g_hash_table_lookup_extended(state.zooms, state.key, nullptr, &stored))
        return false;
    *percent = GPOINTER_TO_INT(stored);
    return true;
}
