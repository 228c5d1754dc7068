#include "hbbtv-bridge.h"

gchar *hbbtv_object_script;
GHashTable *hbbtv_parts;
guint hbbtv_rebuild_idle;

// The bridge's parts, state script and page delivery come with the HbbTV
// bridge; until then no object script is loaded, so the host commands that
// need it are unknown commands.

bool store_hbbtv_part(const char *, const char *)
{
    return false;
}

gboolean rebuild_hbbtv_state_idle(gpointer)
{
    hbbtv_rebuild_idle = 0;
    return G_SOURCE_REMOVE;
}

void deliver_hbbtv_value(const char *, const char *)
{
}
