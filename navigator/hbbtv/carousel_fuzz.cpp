// What a page and the broadcast bring to the carousel scheme: "dvb://"
// addresses, and index files searched for their completion mark and for the
// type of a path. Input: the address, a zero byte, the index text.

#include "hbbtv/carousel-address.h"
#include "hbbtv/carousel-index.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <glib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t split = input.find('\0');
    std::string uri = input.substr(0, split);
    std::string index = split == std::string::npos ? "" : input.substr(split + 1);

    DvbAddress address = {};
    std::string relative;
    if (parse_dvb_address(uri.c_str(), &address)) {
        // Whatever a page writes, a valid address names something inside
        // its carousel directory.
        for (int i = 0; i < address.component_count; i++) {
            const char *c = address.components[i];
            if (!*c || strchr(c, '/') || strcmp(c, ".") == 0 || strcmp(c, "..") == 0)
                __builtin_trap();
        }
        if (address.relative_path) {
            relative = address.relative_path;
            if (relative.front() == '/' || relative.find('\0') != std::string::npos)
                __builtin_trap();
        }
    }
    clear_dvb_address(&address);

    (void)carousel_index_complete(index.c_str());
    const char *path = relative.empty() ? uri.c_str() : relative.c_str();
    if (gchar *type = carousel_index_type(index.c_str(), path)) {
        for (const char *p = type; *p; p++)
            if (g_ascii_isupper(*p) || static_cast<unsigned char>(*p) <= ' ')
                __builtin_trap();
        g_free(type);
    }
    g_free(carousel_json_path(path));
    return 0;
}
