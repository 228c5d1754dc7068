// Any page can post on the border channel: geometry texts of any kind,
// turned into a rectangle and drawn over a small screen in every border
// setting. Input: one byte of settings (colour, shape, thickness, scale and
// enlarged copying), then geometry texts, one a line.

#include "compositor/overlays.h"
#include "input/border-geometry.h"
#include "options.h"
#include "overlays/focus-border.h"
#include "run-state.h"
#include "screen/screen.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <glib.h>

namespace {

constexpr int W = 160, H = 90;
uint8_t screen_memory[W * H * 4];
uint8_t page_memory[W * H * 4];

int count(const char *const *names)
{
    int n = 0;
    while (names[n])
        n++;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t settings = data[0];
    options.latime = W;
    options.inaltime = H;
    options.scara = settings & 0x40 ? 1.5 : 1.0;
    run.copy_upscale = settings & 0x80;
    screen = nav_screen{};
    screen.fb_in_use = true; // memory of our own, never resized
    screen.pixels = screen_memory;
    screen.width = W;
    screen.height = H;
    screen.stride = W * 4;
    screen.size = sizeof screen_memory;
    page_buffer.pixels = page_memory;
    page_buffer.width = W;
    page_buffer.height = H;
    apply_border_settings(true, settings % count(border_colour_names),
                          (settings >> 3) % count(border_shape_names),
                          (settings >> 5) % count(border_thickness_names), 0);

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        take_border_geometry(line.c_str());
        start = end + 1;
    }

    drop_border_target();
    page_buffer = {};
    screen.pixels = nullptr;
    return 0;
}
