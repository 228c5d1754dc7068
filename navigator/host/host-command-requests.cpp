// Host answers to the page's script dialogs, option menus and authentication
// requests.
#include "host/host-command-handlers.h"

#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "host/host-requests.h"

#include <cstring>

void command_autentificare(char *argument)
{
    if (!pending_auth_request)
        return;
    // User and password, each in Base64, separated by a blank. Cut in place:
    // no copy of either is made outside the line, which is wiped.
    char *password64 = strchr(argument, ' ');
    if (password64)
        *password64++ = '\0';
    gchar *user = decode_base64_arg(argument);
    gchar *password = decode_base64_arg(password64);
    g_autoptr(WebKitCredential) credential =
        webkit_credential_new(user, password, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(pending_auth_request, credential);
    wipe_free(user);
    wipe_free(password);
    g_clear_object(&pending_auth_request);
}

void command_autentificare_anulata(char *)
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

void command_dialog(char *argument)
{
    if (!pending_script_dialog)
        return;
    bool yes = argument[0] == '1';
    switch (webkit_script_dialog_get_dialog_type(pending_script_dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(pending_script_dialog, yes);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Closed otherwise, a prompt returns no text to the page.
        if (yes) {
            const char *blank = strchr(argument, ' ');
            gchar *answer = decode_base64_arg(blank ? blank + 1 : nullptr);
            webkit_script_dialog_prompt_set_text(pending_script_dialog, answer);
            wipe_free(answer);
        }
        break;
    default:
        break;
    }
    close_script_dialog();
}

void command_alegere(char *argument)
{
    if (!pending_option_menu)
        return;
    // Closing lets the menu's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitOptionMenu) menu = WEBKIT_OPTION_MENU(g_object_ref(pending_option_menu));
    if (argument) {
        int index = host_int(argument);
        if (index >= 0 && static_cast<guint>(index) < webkit_option_menu_get_n_items(menu))
            webkit_option_menu_activate_item(menu, static_cast<guint>(index));
    }
    webkit_option_menu_close(menu);
    if (pending_option_menu == menu)
        g_clear_object(&pending_option_menu);
}
