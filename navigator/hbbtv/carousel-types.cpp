/*
 * Picks a content type from a file name by a table search and tells XHTML from other HTML by the
 * first bytes. The two functions are independent: the first sees only the path, the second only
 * the content.
 */
#include "hbbtv/carousel-types.h"

#include <glib.h>

#include <cstring>

static const struct {
    const char *extension;
    const char *type;
} extension_types[] = {
    { "html", "text/html" },
    { "htm", "text/html" },
    { "xhtml", CAROUSEL_XHTML_TYPE },
    { "cehtml", CAROUSEL_XHTML_TYPE },
    { "js", "application/javascript" },
    { "css", "text/css" },
    { "json", "application/json" },
    { "xml", "application/xml" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "svg", "image/svg+xml" },
    { "bmp", "image/bmp" },
    { "ico", "image/x-icon" },
    { "webp", "image/webp" },
    { "txt", "text/plain" },
    { "ttf", "font/ttf" },
    { "otf", "font/otf" },
    { "woff", "font/woff" },
    { "woff2", "font/woff2" },
    { "mp3", "audio/mpeg" },
    { "aac", "audio/aac" },
    { "mp4", "video/mp4" },
};

const char *carousel_type_for_extension(const char *relative_path)
{
    const char *last = strrchr(relative_path, '/');
    // Only the last component counts: "dir.html/file" has no extension, while "lib/x.min.js" has
    // "js".
    const char *dot = strrchr(last ? last + 1 : relative_path, '.');
    if (dot) {
        for (const auto &entry : extension_types) {
            if (g_ascii_strcasecmp(dot + 1, entry.extension) == 0)
                return entry.type;
        }
    }
    return "application/octet-stream";
}

bool looks_like_xhtml(const char *start, size_t length)
{
    if (length > 4096)
        length = 4096;
    size_t i = 0;
    // One byte order mark is skipped; a second one is not blank and so hides an XML declaration
    // behind it.
    if (length >= 3 && memcmp(start, "\xef\xbb\xbf", 3) == 0)
        i = 3;
    while (i < length
           && (start[i] == '\t' || start[i] == '\n' || start[i] == '\r' || start[i] == ' '))
        i++;
    // i never passes length, so the subtraction cannot wrap around, even for an empty file.
    if (length - i >= 5 && memcmp(start + i, "<?xml", 5) == 0)
        return true;
    // The namespace search, like a C string search, ends at a zero byte.
    const char *zero = static_cast<const char *>(memchr(start, '\0', length));
    // The namespace search starts at the first byte, not at i, and covers at most the 4096 bytes
    // kept above.
    size_t searched = zero ? static_cast<size_t>(zero - start) : length;
    return g_strstr_len(start, static_cast<gssize>(searched), "http://www.w3.org/1999/xhtml")
           != nullptr;
}
