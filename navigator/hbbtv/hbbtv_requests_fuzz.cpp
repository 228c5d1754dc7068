// Requests an HbbTV application posts on its channel: checked against the
// grammar and the rate windows before they reach the host as one line.
// Input: request texts separated by zero bytes, arriving 10 ms apart.

#include "hbbtv/hbbtv-requests.h"
#include "host/host-messages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void check_line(const char *message)
{
    // One line to the host, with nothing in it the host could misread.
    for (const char *p = message; *p; p++)
        if (static_cast<unsigned char>(*p) < ' ' || *p == 0x7f)
            __builtin_trap();
}

const host_message_io message_io = { check_line };

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    host_messages_set_io(&message_io);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    hbbtv_requests_reset();
    const char *text = reinterpret_cast<const char *>(data);
    gint64 now = 1000000;
    size_t start = 0;
    while (start <= size) {
        const void *zero = memchr(text + start, 0, size - start);
        size_t end = zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : size;
        std::string request(text + start, end - start);
        hbbtv_request_kind kind = classify_hbbtv_request(request.data(), request.size());
        if (kind != HBBTV_REQUEST_INVALID && request.find_first_of("\n\r") != std::string::npos)
            __builtin_trap();
        handle_hbbtv_request(request.data(), request.size(), now);
        now += 10000;
        start = end + 1;
    }
    return 0;
}
