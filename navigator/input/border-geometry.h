// The focus tracker's geometry messages: the border follows the focused
// element, and a key's effect on it counts for the key latency.
#pragma once

#include <wpe/webkit.h>

// Channel "zynnavchenar".
void on_border_geometry(WebKitUserContentManager *manager, JSCValue *message, gpointer);
// A geometry text from the page: a changed rectangle is drawn and noted for
// the key latency.
void take_border_geometry(const char *text);
