/*
 * Answers requests of the "dvb" scheme from their arrival to their response. A request with
 * another method or an unusable address is refused at once. Any other gets a first attempt
 * immediately and, while its file is still to come, further attempts from a main loop timer until
 * one produces an answer. The DvbRequest carries the state between attempts and is freed exactly
 * once, by whichever path sends the answer.
 */
#include "hbbtv/carousel.h"

#include "hbbtv/carousel-address.h"
#include "hbbtv/carousel-files.h"

#include <libsoup/soup.h>

#include <cstring>

// With a retry every 200 ms this allows about 40 further attempts before the deadline turns
// waiting into 404.
static constexpr gint64 DVB_WAIT_US = 8 * G_USEC_PER_SEC;
static constexpr guint DVB_RETRY_MS = 200;

// One request from its arrival to its answer.
struct DvbRequest {
    // The reference keeps the request alive between timer calls, after the handler has returned.
    WebKitURISchemeRequest *request; // referenced
    DvbAddress address;
    gint64 deadline;                 // monotonic microseconds; waiting ends here
};

static const char *status_text(int status)
{
    return status == 200 ? "OK" : status == 405 ? "Method Not Allowed" : "Not Found";
}

// The headers every answer carries; "Allow" only with 405.
static SoupMessageHeaders *dvb_response_headers(int status, const char *content_type)
{
    SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (status == 405)
        soup_message_headers_append(headers, "Allow", "GET");
    return headers;
}

static void send_dvb_response(WebKitURISchemeRequest *request, int status, const char *content_type,
                              GBytes *body)
{
    GInputStream *stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse *response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                          status_text(status));
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // The response takes over the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response,
                                                dvb_response_headers(status, content_type));
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps what it needs of the response; only the references created here are given
    // up.
    g_object_unref(response);
    g_object_unref(stream);
}

static void send_dvb_empty(WebKitURISchemeRequest *request, int status)
{
    g_autoptr(GBytes) empty = g_bytes_new(nullptr, 0);
    send_dvb_response(request, status, CAROUSEL_LISTING_TYPE, empty);
}

static void free_dvb_request(DvbRequest *dvb_request)
{
    g_object_unref(dvb_request->request);
    clear_dvb_address(&dvb_request->address);
    g_free(dvb_request);
}

// One attempt; true when the request has been answered.
static bool serve_carousel_file(DvbRequest *dvb_request)
{
    CarouselAnswer answer;
    // The answer is read and cleared only after an attempt that answered; "not yet" leaves nothing
    // to send.
    if (find_carousel_answer(&dvb_request->address, dvb_request->deadline, carousel_system_io,
                             &answer)
        == CAROUSEL_NOT_YET)
        return false;
    send_dvb_response(dvb_request->request, answer.status, answer.content_type, answer.body);
    clear_carousel_answer(&answer);
    return true;
}

// The 200 ms timer of a request still waiting for its file.
static gboolean retry_dvb_request(gpointer data)
{
    auto *dvb_request = static_cast<DvbRequest *>(data);
    // Continuing keeps the timer and its data. After an answer the data is freed and the source
    // removed, so the timer cannot run again with a dangling pointer.
    if (!serve_carousel_file(dvb_request))
        return G_SOURCE_CONTINUE;
    free_dvb_request(dvb_request);
    return G_SOURCE_REMOVE;
}

void handle_dvb_request(WebKitURISchemeRequest *request, gpointer)
{
    const char *method = webkit_uri_scheme_request_get_http_method(request);
    // A missing method is treated as GET.
    if (method && strcmp(method, "GET") != 0) {
        send_dvb_empty(request, 405);
        return;
    }
    DvbAddress address;
    if (!parse_dvb_address(webkit_uri_scheme_request_get_uri(request), &address)) {
        send_dvb_empty(request, 404);
        return;
    }
    auto *dvb_request = g_new0(DvbRequest, 1);
    dvb_request->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    // A plain struct copy: the strings of the address now belong to dvb_request and are freed with
    // it, so the local address must not be cleared.
    dvb_request->address = address;
    // The deadline is fixed once, so retries do not extend it, and the monotonic clock keeps it
    // unaffected by changes of the system time.
    dvb_request->deadline = g_get_monotonic_time() + DVB_WAIT_US;
    // Trying before any timer is set spares a file that is already there the first 200 ms.
    if (serve_carousel_file(dvb_request)) {
        free_dvb_request(dvb_request);
        return;
    }
    // Never a blocking wait: the page and the host go on meanwhile.
    g_timeout_add(DVB_RETRY_MS, retry_dvb_request, dvb_request);
}
