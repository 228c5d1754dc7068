#include "host-requests.h"

// The requests to the host ("CERERE ...") are not built yet; until then
// the engine handles dialogs, menus and authentication its own way.

void on_field_kind(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char field_kind_script[] = "";

gboolean on_authenticate(WebKitWebView *, WebKitAuthenticationRequest *, gpointer)
{
    return FALSE;
}

gboolean on_script_dialog(WebKitWebView *, WebKitScriptDialog *, gpointer)
{
    return FALSE;
}

gboolean on_show_option_menu(WebKitWebView *, WebKitOptionMenu *, WebKitRectangle *, gpointer)
{
    return FALSE;
}
