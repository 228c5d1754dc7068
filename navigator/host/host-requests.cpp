#include "host/host-requests.h"

char field_kind[16] = "niciunul";
bool field_focused;
guint no_field_hint_timer;

void reset_field_kind()
{
    // Not built yet: no kind is ever reported, so it stays "niciunul".
}

WebKitOptionMenu *pending_option_menu;
WebKitScriptDialog *pending_script_dialog;
WebKitAuthenticationRequest *pending_auth_request;

// Not built yet: no request reaches the host ("CERERE ..."); the engine
// handles dialogs, menus and authentication its own way, no request is ever
// pending, and there is no field to write into.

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

void close_script_dialog()
{
    if (!pending_script_dialog)
        return;
    webkit_script_dialog_close(pending_script_dialog);
    g_clear_pointer(&pending_script_dialog, webkit_script_dialog_unref);
}

void insert_text_into_focus(const char *)
{
}

void replace_value_in_focus(const char *)
{
}

void query_focused_field(bool, bool)
{
}
