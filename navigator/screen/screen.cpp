// The screen's process-wide state, the un-premultiply table and teardown.
#include "screen/screen.h"

#include <glib.h>
#include <sys/mman.h>

nav_page_buffer page_buffer;
nav_screen screen;
uint8_t (*unpremultiply_table)[256];

void build_unpremultiply_table()
{
    if (unpremultiply_table)
        return;
    auto table = static_cast<uint8_t (*)[256]>(g_malloc(256 * 256));
    for (unsigned alpha = 0; alpha < 256; alpha++) {
        for (unsigned value = 0; value < 256; value++) {
            unsigned out = value;
            // Rounded division by alpha; premultiplied colour above alpha is
            // invalid input and is capped rather than wrapped.
            if (alpha != 0 && alpha != 255)
                out = MIN((alpha / 2 + value * 255) / alpha, 255u);
            table[alpha][value] = static_cast<uint8_t>(out);
        }
    }
    unpremultiply_table = table;
}

void release_screen()
{
    if (screen.fb_in_use) {
        munmap(screen.fb_mapping, screen.fb_mapping_length);
        screen.fb_mapping = nullptr;
        screen.fb_mapping_length = 0;
        screen.fb_in_use = false;
    } else {
        g_free(screen.pixels);
    }
    screen.pixels = nullptr;
    screen.size = 0;
    g_clear_pointer(&page_buffer.pixels, g_free);
    page_buffer.width = page_buffer.height = 0;
    screen.fb_fd.reset();
}
