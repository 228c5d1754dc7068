#include "overlays/pointer-image.h"

#include "host/host-numbers.h"
#include "overlays/overlay-pixels.h"

#include <algorithm>

namespace {

// "X" black, "." white, blank and the end of a row leave the page visible.
// The tip is the top-left cell; 12 cells wide, 19 high.
// clang-format off: one row a line draws the arrow
const char *const arrow[] = {
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.........X",
    "X......XXXXX",
    "X...X..X",
    "X..XX..X",
    "X.X  X..X",
    "XX   X..X",
    "X     X..X",
    "      X..X",
    "       XX",
};
// clang-format on
constexpr int arrow_width = 12, arrow_height = 19;

} // namespace

nav_rect draw_pointer(uint8_t *page, double x, double y)
{
    const int64_t s = device_px(2);
    const int64_t px = host_double_to_int(x, 0);
    const int64_t py = host_double_to_int(y, 0);
    for (int r = 0; r < arrow_height; r++)
        for (int k = 0; arrow[r][k]; k++) {
            char cell = arrow[r][k];
            if (cell == 'X' || cell == '.')
                fill_rect(page, px + k * s, py + r * s, s, s,
                          cell == 'X' ? 0xff000000 : 0xffffffff);
        }
    int64_t right = std::min<int64_t>(px + arrow_width * s, screen.width);
    int64_t bottom = std::min<int64_t>(py + arrow_height * s, screen.height);
    if (px >= right || py >= bottom)
        return {};
    return { static_cast<int>(px), static_cast<int>(py), static_cast<int>(right - px),
             static_cast<int>(bottom - py) };
}
