// Script errors a page reports in HbbTV mode: any text becomes one clean
// line, and any burst keeps within the limits.
// Input: error texts separated by zero bytes; each one's first byte is the
// milliseconds since the previous one.

#include "web/page-errors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <glib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    gint64 now = 1000000;
    size_t start = 0;
    while (start < size) {
        const void *zero = memchr(text + start, 0, size - start);
        size_t end = zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : size;
        now += static_cast<uint8_t>(text[start]) * 1000;
        std::string error(text + start + 1, end - start - (end > start ? 1 : 0));
        gchar *line = clean_page_error_text(error.c_str());
        if (!g_utf8_validate(line, -1, nullptr) || g_utf8_strlen(line, -1) > 200)
            __builtin_trap();
        for (const char *p = line; *p; p++)
            if (static_cast<unsigned char>(*p) < ' ')
                __builtin_trap();
        g_free(line);
        (void)count_page_error(now);
        start = end + 1;
    }
    return 0;
}
