// What the overlays show of other features' state, written by the features
// that own it: pointer mode (input/) and the page's focused field (web/).
// The compositor only reads it.
#pragma once

#include <glib.h>

struct nav_overlay_inputs {
    bool pointer_on;
    // Screen pixels of the page area, within 0..latime x scara - 1 and
    // 0..inaltime x scara - 1.
    double pointer_x, pointer_y;
    guint pointer_hint_timer; // 4 s "indicator" label; 0 when none
    // The focused page field is other than "niciunul".
    bool field_focused;
    guint no_field_hint_timer; // the "SCRIS fara-camp" hint; 0 when none
};

extern nav_overlay_inputs overlay_inputs;
