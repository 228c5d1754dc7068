// The page's script-message channels.
#pragma once

#include <wpe/webkit.h>

typedef void (*page_channel_handler)(WebKitUserContentManager *, JSCValue *, gpointer);

// A script-message channel of the default script world: the handler's
// signal is connected before the name is registered.
void add_page_channel(WebKitUserContentManager *manager, const char *name,
                      page_channel_handler handler);
