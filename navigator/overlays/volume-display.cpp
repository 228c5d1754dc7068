#include "overlays/volume-display.h"

void show_volume_display(int, bool, int)
{
    // Not built yet: the display is neither drawn nor timed.
}
