// Page scripts of key translation: the acknowledgement of keys the browser
// passed to the page, the DOM key events of the HbbTV media keys, and the
// HbbTV key constants (VK_*).
#pragma once

#include <wpe/webkit.h>

// Channel "zynnavtasta": the page has handled the last keydown.
void on_key_ack(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char key_ack_script[];
// The script that defines the HbbTV key constants in the page. Caller frees.
gchar *build_hbbtv_key_constants_script();

// Raises a "keydown" (pressed) or "keyup" whose keyCode and which read
// key_code at the focused element of the top document.
void dispatch_dom_key(int key_code, bool pressed);
