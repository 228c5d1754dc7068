// Unit tests: the page buffer filled from a function of the position, and
// a framebuffer in plain memory.
#pragma once

#include "screen/screen.h"

#include <cstring>
#include <functional>
#include <glib.h>
#include <vector>

constexpr uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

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

// A framebuffer in plain memory, followed by guard bytes that no copy may
// touch. Its descriptor is -1, so visible_page's pan query fails and the
// first page is used, as with a driver that cannot report its offsets.
struct fake_framebuffer {
    static constexpr uint8_t guard_byte = 0xab;
    static constexpr size_t guard_length = 256;

    std::vector<uint8_t> memory;

    fake_framebuffer(int width, int height, int stride, size_t size, uint32_t fill = 0x11223344)
        : memory(size + guard_length, guard_byte)
    {
        for (size_t i = 0; i + 4 <= size; i += 4)
            memcpy(&memory[i], &fill, 4);
        screen = nav_screen{};
        screen.fb_in_use = true;
        screen.pixels = memory.data();
        screen.size = size;
        screen.width = width;
        screen.height = height;
        screen.stride = stride;
    }
    ~fake_framebuffer() { screen = nav_screen{}; }

    uint32_t at(int x, int y) const
    {
        uint32_t v;
        memcpy(&v, &memory[static_cast<size_t>(y) * screen.stride + x * 4], 4);
        return v;
    }
    bool guard_intact() const
    {
        for (size_t i = memory.size() - guard_length; i < memory.size(); i++)
            if (memory[i] != guard_byte)
                return false;
        return true;
    }
};
