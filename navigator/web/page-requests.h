// Requests the page makes of the host: script dialogs, option menus and
// authentication.
#pragma once

#include <wpe/webkit.h>

gboolean on_authenticate(WebKitWebView *web_view, WebKitAuthenticationRequest *request, gpointer);
gboolean on_script_dialog(WebKitWebView *web_view, WebKitScriptDialog *dialog, gpointer);
gboolean on_show_option_menu(WebKitWebView *web_view, WebKitOptionMenu *menu,
                             WebKitRectangle *rectangle, gpointer);

// The request shown to the host and not yet answered, one of each kind; the
// browser holds one reference to each.
struct nav_page_requests {
    WebKitOptionMenu *option_menu;
    WebKitScriptDialog *script_dialog;
    WebKitAuthenticationRequest *auth_request;
};

// Read-only, for tests.
const nav_page_requests &page_requests_state();

// Tests: each pending request dismissed (the menu closed without a choice,
// the dialog closed unanswered, the authentication cancelled) and released,
// without a host line.
void page_requests_reset();

// What the browser does with a script dialog. Only the engine makes dialogs,
// so tests stand in for them here; nullptr restores the engine's functions.
struct script_dialog_io {
    WebKitScriptDialog *(*ref)(WebKitScriptDialog *dialog);
    void (*unref)(WebKitScriptDialog *dialog);
    void (*close)(WebKitScriptDialog *dialog);
    WebKitScriptDialogType (*get_dialog_type)(WebKitScriptDialog *dialog);
    const gchar *(*get_message)(WebKitScriptDialog *dialog);
    const gchar *(*prompt_get_default_text)(WebKitScriptDialog *dialog);
    void (*confirm_set_confirmed)(WebKitScriptDialog *dialog, gboolean confirmed);
    void (*prompt_set_text)(WebKitScriptDialog *dialog, const char *text);
};
void script_dialogs_set_io(const script_dialog_io *io);

// The host's answers to the pending requests. Each does nothing without its
// request and forgets the request once answered; Base64 texts are decoded
// only when used, and wiped after.
// Authenticates for this session with user and password (Base64; nullptr
// for an empty password).
void answer_auth_request(const char *user64, const char *password64);
void cancel_auth_request();
// Confirmations take yes; a prompt answered yes gets the text (Base64,
// nullptr for the empty text); then the dialog is closed.
void answer_script_dialog(bool yes, const char *text64);
// Activates item index when the menu has it (any other index chooses
// nothing), then closes the menu.
void choose_menu_option(int index);
