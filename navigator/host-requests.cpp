#include "host-requests.h"

WebKitOptionMenu *pending_option_menu;
WebKitScriptDialog *pending_script_dialog;
WebKitAuthenticationRequest *pending_auth_request;

void close_script_dialog()
{
    if (!pending_script_dialog)
        return;
    webkit_script_dialog_close(pending_script_dialog);
    g_clear_pointer(&pending_script_dialog, webkit_script_dialog_unref);
}

// The page scripts of text entry and the engine's request handlers come with
// the host requests; until then there is no field to write into and no
// request is ever pending.

void insert_text_into_focus(const char *)
{
}

void replace_value_in_focus(const char *)
{
}

void query_focused_field(bool, bool)
{
}
