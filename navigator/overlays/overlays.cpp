#include "overlays/overlays.h"

#include "run-state.h"

nav_rect pointer_rect;
bool pointer_rect_valid;

int device_px(double length)
{
    int pixels = static_cast<int>(length * options.scara + 0.5);
    return pixels > 0 ? pixels : 1;
}

void add_damage(int, int, int, int)
{
    // Not built yet: no overlay is drawn, so nothing is recorded.
}

bool overlays_allowed()
{
    // Not built yet: nothing is drawn over the page, so never.
    return false;
}

void refresh_overlays()
{
    // Not built yet: there are no overlays to draw again.
}

void draw_overlays_if_allowed(bool)
{
    // Not built yet: no overlay is drawn (border, labels, volume display,
    // pointer).
}

void empty_damage_list()
{
    // Not built yet: no overlay records damage, so the list stays empty.
}
