// Filling the page buffer from the engine's frames.
#include "screen/screen.h"

#include <algorithm>
#include <cstring>
#include <glib.h>

bool frame_is_usable(const nav_frame &frame)
{
    if (!frame.data || frame.width <= 0 || frame.height <= 0)
        return false;
    // Rows shorter than the width would make every copy read the next row's
    // pixels, and the last one past the end of the bytes.
    if (frame.stride < static_cast<uint64_t>(frame.width) * 4)
        return false;
    // Divided rather than multiplied, so that no product can wrap.
    return frame.size / frame.stride >= static_cast<uint64_t>(frame.height);
}

static void copy_frame_rect(const nav_frame &frame, const nav_rect &rect)
{
    const int64_t w = frame.width, h = frame.height;
    int64_t x0 = std::max<int64_t>(rect.x, 0);
    int64_t x1 = std::min<int64_t>(int64_t{ rect.x } + rect.width, w);
    int64_t y0 = std::max<int64_t>(rect.y, 0);
    int64_t y1 = std::min<int64_t>(int64_t{ rect.y } + rect.height, h);
    if (x0 >= x1 || y0 >= y1)
        return;
    size_t bytes = static_cast<size_t>(x1 - x0) * 4;
    for (int64_t row = y0; row < y1; row++)
        memcpy(page_buffer.pixels + (row * w + x0) * 4,
               frame.data + static_cast<uint64_t>(row) * frame.stride + x0 * 4, bytes);
}

bool update_page_buffer(const nav_frame &frame, const nav_rect *rects, int count, bool *full)
{
    *full = true;
    if (page_buffer.pixels && page_buffer.width == frame.width
        && page_buffer.height == frame.height) {
        // No damage list means the engine does not know what changed (it
        // sends none when damage propagation is off), not that nothing did.
        if (count <= 0) {
            copy_frame_rect(frame, { 0, 0, frame.width, frame.height });
            return true;
        }
        for (int i = 0; i < count; i++)
            copy_frame_rect(frame, rects[i]);
        *full = false;
        return true;
    }
    g_clear_pointer(&page_buffer.pixels, g_free);
    page_buffer.width = page_buffer.height = 0;
    uint64_t bytes = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height) * 4;
    page_buffer.pixels = static_cast<uint8_t *>(g_try_malloc0(bytes));
    if (!page_buffer.pixels)
        return false;
    page_buffer.width = frame.width;
    page_buffer.height = frame.height;
    copy_frame_rect(frame, { 0, 0, frame.width, frame.height });
    return true;
}
