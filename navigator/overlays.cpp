#include "overlays.h"

void draw_overlays_if_allowed(bool)
{
    // No overlay is drawn yet: the border, labels, volume display and
    // pointer come with the compositor.
}
