// The "dvb" URI scheme: HbbTV carousel files served from the carousel tree
// that the receiver's software extracts, with the same response headers on
// every answer.
#pragma once

#include <wpe/webkit.h>

// The scheme handler, on the main thread.
void handle_dvb_request(WebKitURISchemeRequest *request, gpointer);
