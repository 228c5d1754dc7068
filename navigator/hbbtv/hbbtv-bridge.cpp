#include "hbbtv/hbbtv-bridge.h"

gchar *hbbtv_object_script;
GHashTable *hbbtv_parts;
WebKitUserContentManager *hbbtv_content_manager;
WebKitUserScript *hbbtv_state_script;
guint hbbtv_rebuild_idle;

void load_hbbtv_bridge(WebKitUserContentManager *)
{
    // Not built yet: nothing of the bridge (object script, state parts,
    // state script) is installed, and the host commands that need it are
    // unknown commands.
}

void release_hbbtv_bridge()
{
    if (!hbbtv_object_script)
        return;
    g_clear_pointer(&hbbtv_state_script, webkit_user_script_unref);
    g_clear_object(&hbbtv_content_manager);
    g_clear_pointer(&hbbtv_parts, g_hash_table_unref);
    g_clear_pointer(&hbbtv_object_script, g_free);
}

bool store_hbbtv_part(const char *, const char *)
{
    return false;
}

void schedule_hbbtv_rebuild()
{
    if (!hbbtv_rebuild_idle)
        hbbtv_rebuild_idle =
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, rebuild_hbbtv_state_idle, nullptr, nullptr);
}

void install_hbbtv_state_script()
{
    // Not built yet: no state script is installed.
}

gboolean rebuild_hbbtv_state_idle(gpointer)
{
    hbbtv_rebuild_idle = 0;
    install_hbbtv_state_script();
    return G_SOURCE_REMOVE;
}

void deliver_hbbtv_value(const char *, const char *)
{
}
