#include "web/page-text.h"

#include <fcntl.h>

#include "file-io.h"

gchar *clean_user_agent_text(const char *text)
{
    gchar *copy = g_strdup(text);
    for (gchar *p = copy; *p; p++) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7f)
            *p = ' ';
    }
    return copy;
}

gchar *read_page_script_file(const char *path)
{
    unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.is_valid())
        return nullptr;
    // Read one byte past the limit to tell a file that is too long, without
    // reading all of a huge one.
    g_autofree gchar *text = static_cast<gchar *>(g_malloc(MAX_PAGE_SCRIPT_BYTES + 2));
    ssize_t got = read_up_to(fd.get(), text, MAX_PAGE_SCRIPT_BYTES + 1);
    if (got <= 0)
        return nullptr;
    size_t length = static_cast<size_t>(got);
    if (length > MAX_PAGE_SCRIPT_BYTES || !g_utf8_validate_len(text, length, nullptr))
        return nullptr;
    text[length] = '\0';
    return static_cast<gchar *>(g_realloc(g_steal_pointer(&text), length + 1));
}
