/*
 * Sends the host the web view's current address in base64; without a view, the encoder is given
 * null.
 */
#include "web/page-address.h"

#include "host/host-messages.h"
#include "run-state.h"

#include <wpe/webkit.h>

void send_address_request()
{
    const char *address = run.web_view ? webkit_web_view_get_uri(run.web_view) : nullptr;
    g_autofree gchar *address64 = encode_base64_text(address);
    send_to_hostf("CERERE adresa %s", address64);
}
