// The focus border: the page script that tracks the focused element and the
// channel that brings its geometry back.
#pragma once

#include <wpe/webkit.h>

// Channel "zynnavchenar".
void on_border_geometry(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char border_tracker_script[];

// The border settings of the run state changed (host command "chenar"): the
// automatic colour is chosen afresh, the pulse restarts and the overlays are
// drawn again.
void border_settings_changed();
