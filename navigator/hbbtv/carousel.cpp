#include "hbbtv/carousel.h"

void handle_dvb_request(WebKitURISchemeRequest *request, gpointer)
{
    // Not built yet: the carousel tree is not served; every request fails as
    // not found rather than hanging the page's load.
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "dvb");
    webkit_uri_scheme_request_finish_error(request, error);
}
