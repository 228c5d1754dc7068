#include "host/host-requests.h"

#include "host/host-messages.h"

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

void answer_auth_request(const char *user64, const char *password64)
{
    if (!pending_auth_request)
        return;
    gchar *user = decode_base64_arg(user64);
    gchar *password = decode_base64_arg(password64);
    g_autoptr(WebKitCredential) credential =
        webkit_credential_new(user, password, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(pending_auth_request, credential);
    wipe_free(user);
    wipe_free(password);
    g_clear_object(&pending_auth_request);
}

void cancel_auth_request()
{
    if (!pending_auth_request)
        return;
    // Cancelling lets the request's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitAuthenticationRequest) request =
        WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(pending_auth_request));
    webkit_authentication_request_cancel(request);
    if (pending_auth_request == request)
        g_clear_object(&pending_auth_request);
}

void answer_script_dialog(bool yes, const char *text64)
{
    if (!pending_script_dialog)
        return;
    switch (webkit_script_dialog_get_dialog_type(pending_script_dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(pending_script_dialog, yes);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Closed otherwise, a prompt returns no text to the page.
        if (yes) {
            gchar *answer = decode_base64_arg(text64);
            webkit_script_dialog_prompt_set_text(pending_script_dialog, answer);
            wipe_free(answer);
        }
        break;
    default:
        break;
    }
    close_script_dialog();
}

void choose_menu_option(int index)
{
    if (!pending_option_menu)
        return;
    // Closing lets the menu's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitOptionMenu) menu = WEBKIT_OPTION_MENU(g_object_ref(pending_option_menu));
    if (index >= 0 && static_cast<guint>(index) < webkit_option_menu_get_n_items(menu))
        webkit_option_menu_activate_item(menu, static_cast<guint>(index));
    webkit_option_menu_close(menu);
    if (pending_option_menu == menu)
        g_clear_object(&pending_option_menu);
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
