// Framebuffer geometry checked against the device memory it is drawn in.
#include "screen/screen.h"

#include <algorithm>
#include <climits>

nav_fb_geometry clip_framebuffer_geometry(uint32_t xres, uint32_t yres, uint32_t line_length,
                                          uint64_t memory_size)
{
    // No device has lines this long; a stride that does not fit the screen
    // record draws nothing rather than something wrong.
    if (line_length > INT_MAX)
        return {};
    uint64_t stride = line_length;
    // Pixels beyond the line length would land in the next row.
    uint64_t width = std::min<uint64_t>(xres, stride / 4);
    uint64_t rows = 0;
    if (width > 0 && memory_size >= width * 4)
        rows = (memory_size - width * 4) / stride + 1;
    uint64_t height = std::min<uint64_t>({ yres, rows, INT_MAX });
    if (height == 0)
        width = 0;
    return { static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride) };
}

uint64_t pan_offset(uint32_t xoffset, uint32_t yoffset)
{
    uint64_t stride = static_cast<uint64_t>(std::max(screen.stride, 0));
    uint64_t height = static_cast<uint64_t>(std::max(screen.height, 0));
    uint64_t offset = yoffset * stride + xoffset * uint64_t{ 4 };
    // Every row of the page, at most stride bytes, must lie in the mapping.
    if (screen.size < offset + stride * height)
        return 0;
    return offset;
}
