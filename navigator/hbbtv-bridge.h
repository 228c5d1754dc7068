// The HbbTV bridge between the host and the page's HbbTV objects.
#pragma once

#include <glib.h>

// The HbbTV object script, loaded at start in HbbTV mode; nullptr without it,
// and then the rest of the bridge does not exist.
extern gchar *hbbtv_object_script;
// Part key -> decoded value (both owned); nullptr without the object script.
extern GHashTable *hbbtv_parts;
// Pending idle rebuild of the state script; 0 when none.
extern guint hbbtv_rebuild_idle;

// Validates and stores one part given as Base64; false when refused.
bool store_hbbtv_part(const char *key, const char *base64);
// Idle callback: re-installs the state script with the current parts.
gboolean rebuild_hbbtv_state_idle(gpointer);
// Hands one value to the page's receiver function.
void deliver_hbbtv_value(const char *key, const char *value);
