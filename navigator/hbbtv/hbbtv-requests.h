// Requests of the HbbTV application on the channel "zynhbbtv": checked
// against a fixed grammar and two rate limits, then forwarded to the host
// as "HBBTV <request>" exactly as sent. The alphabet of the grammar keeps a
// request on one line and free of anything the host could misread.
#pragma once

#include <wpe/webkit.h>

#include <cstddef>

#include "rate-window.h"

enum hbbtv_request_kind {
    HBBTV_REQUEST_INVALID,
    HBBTV_REQUEST_PLAIN,
    HBBTV_REQUEST_TRANSLATION, // verb "tradu"
};

// The two rate windows of the requests.
struct hbbtv_request_windows {
    rate_window messages;
    rate_window translations;
};

// Read-only view for tests.
const hbbtv_request_windows &hbbtv_requests_state();
// Both windows start afresh; for tests.
void hbbtv_requests_reset();

hbbtv_request_kind classify_hbbtv_request(const char *text, size_t length);

// One request of length bytes that arrived at now: dropped silently when it
// breaks the grammar, dropped past 4 translations a window (one warning per
// window), forwarded in any other case (one warning per window past 40).
void handle_hbbtv_request(const char *text, size_t length, gint64 now);

// Handler of "script-message-received::zynhbbtv".
void on_hbbtv_message(WebKitUserContentManager *manager, JSCValue *message, gpointer);
