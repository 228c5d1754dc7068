// The focus border: the page script that tracks the focused element and the
// channel that brings its geometry back.
#pragma once

#include <wpe/webkit.h>

// The focused element on the screen (screen pixels); absent at start.
struct nav_border_rect {
    bool present;
    int x, y, width, height;
};
extern nav_border_rect border_rect;

// The page committed a new document: the border loses its target.
void clear_border_target();

// Channel "zynnavchenar".
void on_border_geometry(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char border_tracker_script[];

// Host command "chenar": stores the border settings (positions in the name
// lists), chooses the automatic colour afresh, restarts the pulse and draws
// the overlays again.
void apply_border_settings(bool on, int colour, int shape, int thickness, int pulse);
