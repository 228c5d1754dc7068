// Host commands of the HbbTV bridge: state parts and events for the page.
#include "commands/host-command-handlers.h"

#include "commands/host-command-io.h"
#include "hbbtv/hbbtv-bridge.h"
#include "host/host-messages.h"

#include <cstring>

// Longest event argument, in characters of Base64.
static constexpr size_t HBBTV_EVENT_MAX = 131072;

bool hbbtv_bridge_loaded()
{
    return hbbtv_bridge_exists();
}

void command_hbbtv_parte(char *argument)
{
    // Cut at the first blank only, so a later blank stays in the value.
    char *value = strchr(argument, ' ');
    if (!value) {
        send_to_host("EROARE hbbtv-parte");
        return;
    }
    *value++ = '\0';
    const char *name = argument;
    // The value goes in still in Base64; a refused part ends here and the page hears nothing of
    // it.
    if (command_io().take_hbbtv_part(name, value) == hbbtv_part_taken::refused) {
        send_to_host("EROARE hbbtv-parte");
        return;
    }
    command_io().deliver_hbbtv_value(name, hbbtv_part_value(name));
}

void command_hbbtv_ev(char *argument)
{
    // Counted before decoding: exactly 131072 characters still pass and give at most 98304 bytes.
    if (strlen(argument) > HBBTV_EVENT_MAX) {
        send_to_host("EROARE hbbtv-ev");
        return;
    }
    gchar *event = decode_base64_arg(argument);
    // An argument that decodes to nothing is dropped without an error line.
    if (*event)
        command_io().deliver_hbbtv_value("ev", event);
    wipe_free(event);
}
