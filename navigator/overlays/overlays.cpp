#include "overlays/overlays.h"

void draw_overlays_if_allowed(bool)
{
    // No overlay is drawn yet: the border, labels, volume display and
    // pointer come with the compositor.
}

void empty_damage_list()
{
    // No overlay records damage yet; the list comes with the compositor.
}
