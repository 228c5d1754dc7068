// Host commands of the HbbTV bridge: state parts and events for the page.
#include "commands/host-command-handlers.h"

#include "hbbtv/hbbtv-bridge.h"
#include "commands/host-command-io.h"
#include "host/host-messages.h"

#include <cstring>

// Longest event argument, in characters of Base64.
static constexpr size_t HBBTV_EVENT_MAX = 131072;

bool hbbtv_bridge_loaded()
{
    return hbbtv_object_script != nullptr;
}

static const char *stored_part(const char *name)
{
    return hbbtv_parts ? static_cast<const char *>(g_hash_table_lookup(hbbtv_parts, name))
                       : nullptr;
}

void command_hbbtv_parte(char *argument)
{
    char *value = strchr(argument, ' ');
    if (!value) {
        send_to_host("EROARE hbbtv-parte");
        return;
    }
    *value++ = '\0';
    const char *name = argument;
    g_autofree gchar *before = g_strdup(stored_part(name));
    if (!command_io().store_hbbtv_part(name, value)) {
        send_to_host("EROARE hbbtv-parte");
        return;
    }
    const char *now = stored_part(name);
    // Documents loaded later get the part from the state script; several
    // changes before the idle runs make one rebuild.
    if (g_strcmp0(before, now) != 0)
        command_io().schedule_hbbtv_rebuild();
    command_io().deliver_hbbtv_value(name, now);
}

void command_hbbtv_ev(char *argument)
{
    if (strlen(argument) > HBBTV_EVENT_MAX) {
        send_to_host("EROARE hbbtv-ev");
        return;
    }
    gchar *event = decode_base64_arg(argument);
    if (*event)
        command_io().deliver_hbbtv_value("ev", event);
    wipe_free(event);
}
