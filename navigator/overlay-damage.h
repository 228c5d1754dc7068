// What the overlays covered on the screen, restored before they move.
#pragma once

// Forgets every rectangle: the screen under them was repainted whole.
void empty_damage_list();
