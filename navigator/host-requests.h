// Requests the page makes of the host: script dialogs, option menus,
// authentication, and the kind of the focused field for text entry.
#pragma once

#include <wpe/webkit.h>

// Channel "zynnav" and the script that reports the focused field's kind.
void on_field_kind(WebKitUserContentManager *manager, JSCValue *message, gpointer);
extern const char field_kind_script[];

gboolean on_authenticate(WebKitWebView *web_view, WebKitAuthenticationRequest *request, gpointer);
gboolean on_script_dialog(WebKitWebView *web_view, WebKitScriptDialog *dialog, gpointer);
gboolean on_show_option_menu(WebKitWebView *web_view, WebKitOptionMenu *menu,
                             WebKitRectangle *rectangle, gpointer);
