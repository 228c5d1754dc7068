/*
 * Holds what the page asks of the user until the host answers, with one slot each for a menu, a
 * script dialog and an authentication request. A signal handler dismisses the earlier request of
 * its kind, stores the new one with its own reference and writes a CERERE line; a later call from
 * the host settles the request and empties the slot. Closing a menu or cancelling an
 * authentication can run a handler here that empties the same slot, so those paths compare
 * pointers before they drop a reference. Text from the page travels in Base64, so its spaces and
 * line breaks cannot split the host line.
 */
#include "web/page-requests.h"

#include "host/host-messages.h"

static nav_page_requests pending;

const nav_page_requests &page_requests_state()
{
    return pending;
}

static void on_option_menu_closed(WebKitOptionMenu *menu, gpointer)
{
    // The handler stays connected to menus already replaced; without the comparison, a late
    // "close" from an old one would drop the newer menu.
    if (menu == pending.option_menu)
        g_clear_object(&pending.option_menu);
}

// The option-menu document: {"optiuni":[[label,enabled,group],...],"ales":N}
// over the first 500 items; N the first selected among them, else -1.
static constexpr guint option_menu_max_items = 500;

// Two enabled items with the second selected give {"optiuni":[["Unu",1,0],["Doi",1,0]],"ales":1}.
// The position in the list is the index choose_menu_option takes back. The caller frees the
// result.
static gchar *option_menu_document(WebKitOptionMenu *menu)
{
    // Items past the limit are not looked at for the selection either: with 600 items and number
    // 550 selected, "ales" stays -1.
    guint count = MIN(webkit_option_menu_get_n_items(menu), option_menu_max_items);
    int chosen = -1;
    GString *document = g_string_new("{\"optiuni\":[");
    for (guint i = 0; i < count; i++) {
        WebKitOptionMenuItem *item = webkit_option_menu_get_item(menu, i);
        const char *label = webkit_option_menu_item_get_label(item);
        if (i > 0)
            g_string_append_c(document, ',');
        g_string_append_c(document, '[');
        append_json_string(document, label ? label : "");
        g_string_append_printf(document, ",%d,%d]",
                               webkit_option_menu_item_is_enabled(item) ? 1 : 0,
                               webkit_option_menu_item_is_group_label(item) ? 1 : 0);
        if (chosen < 0 && webkit_option_menu_item_is_selected(item))
            chosen = static_cast<int>(i);
    }
    g_string_append_printf(document, "],\"ales\":%d}", chosen);
    return g_string_free(document, FALSE);
}

gboolean on_show_option_menu(WebKitWebView *, WebKitOptionMenu *menu, WebKitRectangle *, gpointer)
{
    // The earlier menu closes as if dismissed.
    choose_menu_option(-1);
    // The slot is empty by now; storing over a pending menu would lose its reference.
    pending.option_menu = WEBKIT_OPTION_MENU(g_object_ref(menu));
    g_signal_connect(menu, "close", G_CALLBACK(on_option_menu_closed), nullptr);

    g_autofree gchar *document = option_menu_document(menu);
    g_autofree gchar *document64 = encode_base64_text(document);
    send_to_hostf("CERERE alegere %s", document64);
    return TRUE;
}

static const script_dialog_io engine_dialogs = {
    .ref = webkit_script_dialog_ref,
    .unref = webkit_script_dialog_unref,
    .close = webkit_script_dialog_close,
    .get_dialog_type = webkit_script_dialog_get_dialog_type,
    .get_message = webkit_script_dialog_get_message,
    .prompt_get_default_text = webkit_script_dialog_prompt_get_default_text,
    .confirm_set_confirmed = webkit_script_dialog_confirm_set_confirmed,
    .prompt_set_text = webkit_script_dialog_prompt_set_text,
};
static const script_dialog_io *dialogs = &engine_dialogs;

// The table is kept by pointer, so it must outlive its use. Swap it only with no dialog pending,
// since a dialog referenced through one table would be closed and released through the other.
void script_dialogs_set_io(const script_dialog_io *replacement)
{
    dialogs = replacement ? replacement : &engine_dialogs;
}

static const char *script_dialog_kind(WebKitScriptDialog *dialog)
{
    switch (dialogs->get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return "confirmare";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return "intrebare";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return "parasire";
    default:
        return "alerta";
    }
}

// Closes, releases and forgets a pending script dialog.
static void close_script_dialog()
{
    if (!pending.script_dialog)
        return;
    // Close comes first, while the reference still keeps the dialog alive.
    dialogs->close(pending.script_dialog);
    g_clear_pointer(&pending.script_dialog, dialogs->unref);
}

gboolean on_script_dialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer)
{
    // The page's earlier dialog returns as if dismissed.
    close_script_dialog();
    // The reference lets the dialog outlive this handler; the page's script waits until the dialog
    // is closed.
    pending.script_dialog = dialogs->ref(dialog);

    const char *kind = script_dialog_kind(dialog);
    g_autofree gchar *message64 = encode_base64_text(dialogs->get_message(dialog));
    // Only a prompt has a default text, so only its line carries a third field after "dialog".
    if (dialogs->get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        g_autofree gchar *default64 = encode_base64_text(dialogs->prompt_get_default_text(dialog));
        send_to_hostf("CERERE dialog %s %s %s", kind, message64, default64);
    } else {
        send_to_hostf("CERERE dialog %s %s", kind, message64);
    }
    return TRUE;
}

void answer_auth_request(const char *user64, const char *password64)
{
    if (!pending.auth_request)
        return;
    // Plain pointers instead of g_autofree, because both texts must be wiped as well as freed, and
    // only after the request has been answered with them.
    gchar *user = decode_base64_arg(user64);
    gchar *password = decode_base64_arg(password64);
    g_autoptr(WebKitCredential) credential =
        webkit_credential_new(user, password, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(pending.auth_request, credential);
    wipe_free(user);
    wipe_free(password);
    g_clear_object(&pending.auth_request);
}

void cancel_auth_request()
{
    if (!pending.auth_request)
        return;
    // Cancelling lets the request's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitAuthenticationRequest) request =
        WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(pending.auth_request));
    webkit_authentication_request_cancel(request);
    // When the "cancelled" handler has already emptied the slot, the pointers differ and nothing
    // is dropped twice.
    if (pending.auth_request == request)
        g_clear_object(&pending.auth_request);
}

void answer_script_dialog(bool yes, const char *text64)
{
    if (!pending.script_dialog)
        return;
    // An alert has nothing to set and is just closed, whatever the host answered.
    switch (dialogs->get_dialog_type(pending.script_dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        dialogs->confirm_set_confirmed(pending.script_dialog, yes);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Closed otherwise, a prompt returns no text to the page.
        if (yes) {
            // A refused prompt never gets here, so its text is not even decoded.
            gchar *answer = decode_base64_arg(text64);
            dialogs->prompt_set_text(pending.script_dialog, answer);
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
    if (!pending.option_menu)
        return;
    // Closing lets the menu's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitOptionMenu) menu = WEBKIT_OPTION_MENU(g_object_ref(pending.option_menu));
    // In a menu of three items, 0 to 2 activate one; 3 and -1 only close the menu. The check uses
    // the menu's real count, not the 500 items sent.
    if (index >= 0 && static_cast<guint>(index) < webkit_option_menu_get_n_items(menu))
        webkit_option_menu_activate_item(menu, static_cast<guint>(index));
    webkit_option_menu_close(menu);
    if (pending.option_menu == menu)
        g_clear_object(&pending.option_menu);
}

static void on_auth_request_cancelled(WebKitAuthenticationRequest *request, gpointer)
{
    // Covers requests WebKit cancels by itself, after which a late answer from the host finds the
    // slot empty and does nothing.
    if (request == pending.auth_request)
        g_clear_object(&pending.auth_request);
}

gboolean on_authenticate(WebKitWebView *, WebKitAuthenticationRequest *request, gpointer)
{
    // The earlier request is cancelled before its slot is reused, so that it is neither left
    // unanswered nor leaked.
    cancel_auth_request();
    pending.auth_request = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
    g_signal_connect(request, "cancelled", G_CALLBACK(on_auth_request_cancelled), nullptr);

    g_autofree gchar *host64 = encode_base64_text(webkit_authentication_request_get_host(request));
    // The last field is 1 when WebKit asks again after a failed attempt, so the host can tell a
    // rejected password from a first request.
    send_to_hostf("CERERE autentificare %s %d", host64,
                  webkit_authentication_request_is_retry(request) ? 1 : 0);
    return TRUE;
}

void page_requests_reset()
{
    // Each call does nothing when its slot is empty, so a reset is harmless at any time.
    choose_menu_option(-1);
    close_script_dialog();
    cancel_auth_request();
}
