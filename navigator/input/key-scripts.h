// Page scripts of key translation: the acknowledgement of keys the browser
// passed to the page, and the HbbTV key constants (VK_*).
#pragma once

#include <wpe/webkit.h>

// Channel "zynnavtasta".
void on_key_ack(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char key_ack_script[];
extern const char hbbtv_key_constants_script[];
