/*
 * Gets the producer's index and answers from its raw text whether the carousel is complete and
 * which type a path has. Nothing here parses JSON: both answers are substring searches, so they
 * hold only for the exact spacing and key order the encoder writes. A path is therefore first
 * turned into its escaped form and then searched for inside the file list. The last index read
 * stays in a static cache that has no lock, so calls have to come from one thread.
 */
#include "hbbtv/carousel-index.h"

#include <cstring>
#include <unistd.h>

// Owns path and text. A null text means that nothing has been read successfully yet.
static struct {
    gchar *path;
    gint64 modified_us;
    goffset size;
    gchar *text;
} index_cache;

// Whole microseconds, the rest cut off: 1 s and 2999 ns give 1000002. Two times within the same
// microsecond compare as equal.
static gint64 modification_us(const struct stat &status)
{
    return static_cast<gint64>(status.st_mtim.tv_sec) * G_USEC_PER_SEC
           + status.st_mtim.tv_nsec / 1000;
}

const char *read_carousel_index(int root_dir, const char *root_path, const char *carousel_name,
                                const CarouselIo &io)
{
    g_autofree gchar *name = g_strconcat(carousel_name, ".json", nullptr);
    struct stat status;
    unique_fd fd = open_carousel_entry(root_dir, name, &status);
    // open_carousel_entry also opens directories, hence the check for a regular file. The size is
    // checked before a buffer of that size is allocated.
    if (!fd.is_valid() || !S_ISREG(status.st_mode) || status.st_size > CAROUSEL_INDEX_MAX_BYTES)
        return nullptr;
    g_autofree gchar *path = g_build_filename(root_path, name, nullptr);
    gint64 modified = modification_us(status);
    // The file has been opened by now, so an index that has disappeared gives nullptr even while
    // its text is still cached.
    if (index_cache.text && g_strcmp0(index_cache.path, path) == 0
        && index_cache.modified_us == modified && index_cache.size == status.st_size)
        return index_cache.text;

    size_t length;
    gchar *text = read_carousel_bytes(fd.get(), static_cast<size_t>(status.st_size), io, &length);
    // An index cut short by a read error could say "not complete" or lose a
    // type; it is neither used nor kept.
    if (!text)
        return nullptr;
    // The old entry is dropped only after the new text is whole, so a failed read leaves the cache
    // as it was. From here on a pointer returned earlier for the old text is dangling.
    g_free(index_cache.path);
    g_free(index_cache.text);
    index_cache.path = g_steal_pointer(&path);
    index_cache.modified_us = modified;
    index_cache.size = status.st_size;
    index_cache.text = text;
    return text;
}

bool carousel_index_complete(const char *index)
{
    return strstr(index, "\"complet\": true") != nullptr;
}

static bool is_type_character(char c)
{
    return g_ascii_islower(c) || g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.';
}

// TYPE "/" SUBTYPE, 1 to 41 and 1 to 81 characters of lower-case letters,
// digits and "+-." (never first).
static bool well_formed_type(const char *type, size_t length)
{
    // Only the first slash separates the halves; a second one fails the character check below.
    const char *slash = static_cast<const char *>(memchr(type, '/', length));
    if (!slash)
        return false;
    size_t first = static_cast<size_t>(slash - type);
    size_t second = length - first - 1;
    if (first < 1 || first > 41 || second < 1 || second > 81)
        return false;
    for (size_t i = 0; i < length; i++) {
        if (i == first)
            continue;
        bool leading = i == 0 || i == first + 1;
        if (!is_type_character(type[i]) || (leading && !g_ascii_isalnum(type[i])))
            return false;
    }
    return true;
}

// A negative length would make g_strstr_len search to the end of the string instead of stopping at
// to, hence the order check.
static const char *find_between(const char *from, const char *to, const char *needle)
{
    if (to < from)
        return nullptr;
    return g_strstr_len(from, to - from, needle);
}

gchar *carousel_index_type(const char *index, const char *relative_path)
{
    g_autofree gchar *json_path = carousel_json_path(relative_path);
    if (!json_path)
        return nullptr;
    const char *files = strstr(index, "\"fisiere\": [");
    // File names may hold "]": the list runs to the last one.
    const char *list_end = files ? strrchr(files, ']') : nullptr;
    if (!list_end)
        return nullptr;
    // Both quotes belong to the needle, so "b.png" does not match the entry "a/b.png". The comma
    // means that the path must be followed by another key of its object.
    g_autofree gchar *entry = g_strconcat("\"cale\": \"", json_path, "\",", nullptr);
    const char *found = find_between(files, list_end, entry);
    if (!found || found + strlen(entry) > list_end)
        return nullptr;
    const char *after = found + strlen(entry);
    // The search for the type stops at the first "}", so an entry without a type cannot take the
    // one of the next entry.
    const char *object_end = strchr(after, '}');
    static constexpr char tip_mark[] = "\"tip\": \"";
    const char *tip = object_end ? find_between(after, object_end, tip_mark) : nullptr;
    if (!tip)
        return nullptr;
    const char *type = tip + strlen(tip_mark);
    const char *type_end = strchr(type, '"');
    if (!type_end || !well_formed_type(type, static_cast<size_t>(type_end - type)))
        return nullptr;
    return g_strndup(type, static_cast<gsize>(type_end - type));
}

gchar *carousel_json_path(const char *relative_path)
{
    if (!g_utf8_validate(relative_path, -1, nullptr))
        return nullptr;
    GString *json = g_string_new(nullptr);
    for (const char *p = relative_path; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        switch (c) {
        case '"':
            g_string_append(json, "\\\"");
            continue;
        case '\\':
            g_string_append(json, "\\\\");
            continue;
        case '\b':
            g_string_append(json, "\\b");
            continue;
        case '\t':
            g_string_append(json, "\\t");
            continue;
        case '\n':
            g_string_append(json, "\\n");
            continue;
        case '\f':
            g_string_append(json, "\\f");
            continue;
        case '\r':
            g_string_append(json, "\\r");
            continue;
        }
        if (c >= 0x20 && c <= 0x7e) {
            g_string_append_c(json, static_cast<char>(c));
        } else if (c <= 0xffff) {
            g_string_append_printf(json, "\\u%04x", c);
        } else {
            gunichar v = c - 0x10000;
            g_string_append_printf(json, "\\u%04x\\u%04x", 0xd800 + (v >> 10),
                                   0xdc00 + (v & 0x3ff));
        }
    }
    return g_string_free(json, FALSE);
}
