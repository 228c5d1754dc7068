#include "overlay-damage.h"

void empty_damage_list()
{
    // No overlay records damage yet; the list comes with the compositor.
}
