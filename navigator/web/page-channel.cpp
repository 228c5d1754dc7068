/*
 * Binds a handler to one named script-message channel; connecting before registering leaves no
 * moment when a message finds no handler.
 */
#include "web/page-channel.h"

void add_page_channel(WebKitUserContentManager *manager, const char *name,
                      page_channel_handler handler)
{
    g_autofree gchar *signal = g_strconcat("script-message-received::", name, nullptr);
    g_signal_connect(manager, signal, G_CALLBACK(handler), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, name, nullptr);
}
