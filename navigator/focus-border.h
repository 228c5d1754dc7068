// The focus border: the page script that tracks the focused element and the
// channel that brings its geometry back.
#pragma once

#include <wpe/webkit.h>

// Channel "zynnavchenar".
void on_border_geometry(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char border_tracker_script[];
