// The "dvb" URI scheme: HbbTV carousel files served from the carousel tree.
#pragma once

#include <wpe/webkit.h>

void handle_dvb_request(WebKitURISchemeRequest *request, gpointer);
