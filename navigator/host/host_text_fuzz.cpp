// The text helpers of the host protocol on any input: Base64 arguments from
// the host (decoded, repaired to UTF-8, wiped) and texts written into page
// scripts as JSON string literals.

#include "host/host-messages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <glib.h>

// A JSON string literal: quoted, no raw control character, valid UTF-8.
static bool is_json_string(const char *text, size_t length)
{
    if (length < 2 || text[0] != '"' || text[length - 1] != '"')
        return false;
    for (size_t i = 1; i + 1 < length; i++)
        if (static_cast<unsigned char>(text[i]) < 0x20)
            return false;
    return g_utf8_validate(text, static_cast<gssize>(length), nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);

    // As an argument: always a valid text, and what it decodes to survives
    // the way back.
    gchar *decoded = decode_base64_arg(input.c_str());
    if (!decoded || !g_utf8_validate(decoded, -1, nullptr))
        __builtin_trap();
    gchar *encoded = encode_base64_text(decoded);
    gchar *again = decode_base64_arg(encoded);
    if (strcmp(again, decoded) != 0)
        __builtin_trap();
    wipe_free(again);
    g_free(encoded);

    // As a text for a page script, repaired or as it came.
    for (const char *text : { static_cast<const char *>(decoded), input.c_str() }) {
        GString *script = g_string_new(nullptr);
        append_json_string(script, text);
        if (g_utf8_validate(text, -1, nullptr) && !is_json_string(script->str, script->len))
            __builtin_trap();
        g_string_free(script, TRUE);
    }
    wipe_free(decoded);
    return 0;
}
