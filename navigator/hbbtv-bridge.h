// The HbbTV bridge: the HbbTV object script, the state parts the host sends,
// and the state script built from both.
#pragma once

#include <wpe/webkit.h>

extern gchar *hbbtv_object_script;
extern GHashTable *hbbtv_parts;
extern WebKitUserContentManager *hbbtv_content_manager;
extern WebKitUserScript *hbbtv_state_script;

// Web engine set-up, HbbTV mode: reads the object script and, when it is
// usable, keeps the content manager, connects "zynhbbtv" and installs the
// state script.
void load_hbbtv_bridge(WebKitUserContentManager *manager);

// Teardown: the state script, the content manager, the parts and the object
// script, in this order.
void release_hbbtv_bridge();
