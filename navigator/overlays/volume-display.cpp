#include "overlays/volume-display.h"

void show_volume_display(int, bool, int)
{
    // The display's image and timer come with the overlay labels.
}
