#include "hbbtv/carousel-files.h"

#include "hbbtv/carousel-index.h"
#include "hbbtv/carousel-types.h"
#include "host/host-messages.h"
#include "run-state.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

// The option "dvb-dosar", else "/tmp/zyn-carusel".
static const char *carousel_root_path()
{
    return options.dvb_dosar && *options.dvb_dosar ? options.dvb_dosar : "/tmp/zyn-carusel";
}

void clear_carousel_answer(CarouselAnswer *answer)
{
    g_clear_pointer(&answer->content_type, g_free);
    g_clear_pointer(&answer->body, g_bytes_unref);
}

static carousel_attempt answer_with(CarouselAnswer *answer, int status, gchar *content_type,
                                    GBytes *body)
{
    answer->status = status;
    answer->content_type = content_type;
    answer->body = body;
    return CAROUSEL_ANSWERED;
}

static carousel_attempt not_found(CarouselAnswer *answer)
{
    return answer_with(answer, 404, g_strdup(CAROUSEL_LISTING_TYPE), g_bytes_new(nullptr, 0));
}

// The default root lies in /tmp, where any local process could create it
// first and plant files that applications then trust as broadcast data:
// only a root that nobody else can write is served. Checked on the opened
// directory, so that the name cannot be swapped after the check.
static bool root_is_trusted(int root)
{
    struct stat status;
    if (fstat(root, &status) != 0)
        return false;
    bool own = status.st_uid == 0 || status.st_uid == geteuid();
    if (own && !(status.st_mode & (S_IWGRP | S_IWOTH)))
        return true;
    static bool warned;
    if (!warned) {
        warned = true;
        write_stderr_line("ZYN-NAV AVERTISMENT dvb-dosar-nesigur %u %04o\n",
                          static_cast<unsigned>(status.st_uid),
                          static_cast<unsigned>(status.st_mode & 07777));
    }
    return false;
}

// 1 to 8 characters of "0123456789abcdef", as the producer names directories.
static bool parse_name_part(const char *text, size_t length, guint32 *value)
{
    if (length < 1 || length > 8)
        return false;
    guint32 result = 0;
    for (size_t i = 0; i < length; i++) {
        if (!g_ascii_isdigit(text[i]) && !(text[i] >= 'a' && text[i] <= 'f'))
            return false;
        result = result * 16 + static_cast<guint32>(g_ascii_xdigit_value(text[i]));
    }
    *value = result;
    return true;
}

static bool name_matches_without_tsid(const char *name, const DvbAddress *address)
{
    guint32 values[4];
    const char *part = name;
    for (int i = 0; i < 4; i++) {
        const char *dot = strchr(part, '.');
        if ((i < 3) != (dot != nullptr))
            return false;
        size_t length = dot ? static_cast<size_t>(dot - part) : strlen(part);
        if (!parse_name_part(part, length, &values[i]))
            return false;
        part += length + 1;
    }
    return values[0] == address->onid && values[2] == address->sid
           && values[3] == address->component_tag;
}

// The carousel directory's name; without a tsid the one entry of the root
// that fits the other three identifiers, nullptr when none or several do.
static gchar *find_carousel_name(int root, const DvbAddress *address)
{
    if (address->tsid_given)
        return g_strdup_printf("%x.%x.%x.%x", address->onid, address->tsid, address->sid,
                               address->component_tag);
    DIR *stream = open_directory_stream(root);
    if (!stream)
        return nullptr;
    gchar *found = nullptr;
    int matches = 0;
    while (dirent *entry = readdir(stream)) {
        if (name_matches_without_tsid(entry->d_name, address) && ++matches == 1)
            found = g_strdup(entry->d_name);
    }
    closedir(stream);
    if (matches != 1)
        g_clear_pointer(&found, g_free);
    return found;
}

static int compare_names(gconstpointer a, gconstpointer b)
{
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// The entries' names sorted bytewise and joined with ","; nullptr when the
// directory cannot be read to its end.
static GBytes *list_directory(int dir)
{
    DIR *stream = open_directory_stream(dir);
    if (!stream)
        return nullptr;
    g_autoptr(GPtrArray) names = g_ptr_array_new_with_free_func(g_free);
    errno = 0;
    while (dirent *entry = readdir(stream)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            g_ptr_array_add(names, g_strdup(entry->d_name));
    }
    bool complete = errno == 0;
    closedir(stream);
    if (!complete)
        return nullptr;
    g_ptr_array_sort_values(names, compare_names);
    GString *listing = g_string_new(nullptr);
    for (guint i = 0; i < names->len; i++) {
        if (i)
            g_string_append_c(listing, ',');
        g_string_append(listing, static_cast<const char *>(g_ptr_array_index(names, i)));
    }
    return g_string_free_to_bytes(listing);
}

static carousel_attempt wait_or_give_up(gint64 deadline, CarouselAnswer *answer)
{
    if (g_get_monotonic_time() >= deadline)
        return not_found(answer);
    return CAROUSEL_NOT_YET;
}

static gchar *content_type_of(const char *index, const char *relative_path, const char *start,
                              size_t length)
{
    // A type the index names is used as it stands.
    if (gchar *listed = index ? carousel_index_type(index, relative_path) : nullptr)
        return listed;
    const char *type = carousel_type_for_extension(relative_path);
    if (strcmp(type, "text/html") == 0 && looks_like_xhtml(start, length))
        type = CAROUSEL_XHTML_TYPE;
    return g_strdup(type);
}

carousel_attempt find_carousel_answer(const DvbAddress *address, gint64 deadline,
                                      const CarouselIo &io, CarouselAnswer *answer)
{
    *answer = {};
    // The root itself may be a link.
    unique_fd root_fd(open(carousel_root_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int root = root_fd.get();
    if (!root_fd.is_valid() || !root_is_trusted(root))
        return not_found(answer);
    g_autofree gchar *name = find_carousel_name(root, address);
    if (!name)
        return not_found(answer);

    struct stat status;
    unique_fd current = open_carousel_entry(root, name, &status);
    if (!current.is_valid() && errno == ENOENT) {
        // A carousel whose index is out is on its way.
        if (read_carousel_index(root, carousel_root_path(), name, io))
            return wait_or_give_up(deadline, answer);
        return not_found(answer);
    }
    if (!current.is_valid() || !S_ISDIR(status.st_mode))
        return not_found(answer);

    for (int i = 0; i < address->component_count; i++) {
        if (!S_ISDIR(status.st_mode))
            return not_found(answer);
        unique_fd next = open_carousel_entry(current.get(), address->components[i], &status);
        if (!next.is_valid() && errno == ENOENT) {
            // Files are waited for only while the producer says more are coming.
            const char *index = read_carousel_index(root, carousel_root_path(), name, io);
            if (index && !carousel_index_complete(index))
                return wait_or_give_up(deadline, answer);
            return not_found(answer);
        }
        if (!next.is_valid())
            return not_found(answer);
        current = std::move(next);
    }

    if (S_ISDIR(status.st_mode)) {
        GBytes *listing = list_directory(current.get());
        if (!listing)
            return not_found(answer);
        return answer_with(answer, 200, g_strdup(CAROUSEL_LISTING_TYPE), listing);
    }
    if (!S_ISREG(status.st_mode) || status.st_size > CAROUSEL_FILE_MAX_BYTES)
        return not_found(answer);
    size_t length;
    gchar *bytes =
        read_carousel_bytes(current.get(), static_cast<size_t>(status.st_size), io, &length);
    if (!bytes)
        return not_found(answer);
    const char *index = read_carousel_index(root, carousel_root_path(), name, io);
    gchar *type = content_type_of(index, address->relative_path, bytes, length);
    return answer_with(answer, 200, type, g_bytes_new_take(bytes, length));
}
