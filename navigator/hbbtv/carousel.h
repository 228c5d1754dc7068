// The "dvb" URI scheme: HbbTV carousel files served from the carousel tree
// that the receiver's software extracts, with the same response headers on
// every answer.
#pragma once

#include "hbbtv/carousel-address.h"

#include <wpe/webkit.h>

// One request from its arrival to its answer.
struct DvbRequest {
    WebKitURISchemeRequest *request; // referenced
    DvbAddress address;
    gint64 deadline;                 // monotonic microseconds; waiting ends here
    guint retry_timer;
};

// The scheme handler, on the main thread.
void handle_dvb_request(WebKitURISchemeRequest *request, gpointer);
// One attempt; true when the request has been answered.
bool serve_carousel_file(DvbRequest *dvb_request);
// The 200 ms timer of a request still waiting for its file.
gboolean retry_dvb_request(gpointer dvb_request);

void send_dvb_response(WebKitURISchemeRequest *request, int status, const char *content_type,
                       GBytes *body);
void send_dvb_empty(WebKitURISchemeRequest *request, int status);

// The headers every answer carries; "Allow" only with 405.
SoupMessageHeaders *dvb_response_headers(int status, const char *content_type);
