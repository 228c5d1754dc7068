// Unit tests: the page buffer filled from a function of the position.
#pragma once

#include "screen/screen.h"

#include <cstring>
#include <functional>
#include <glib.h>

inline void set_page(int width, int height, const std::function<uint32_t(int, int)> &pixel)
{
    g_free(page_buffer.pixels);
    page_buffer.pixels = static_cast<uint8_t *>(g_malloc(static_cast<size_t>(width) * height * 4));
    page_buffer.width = width;
    page_buffer.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t v = pixel(x, y);
            memcpy(page_buffer.pixels + (static_cast<size_t>(y) * width + x) * 4, &v, 4);
        }
}
