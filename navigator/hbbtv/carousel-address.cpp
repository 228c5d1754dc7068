#include "hbbtv/carousel-address.h"

#include <cstring>

// One identifier: 1 to 8 hexadecimal digits; the tsid alone may be empty.
static bool parse_identifier(const char *text, size_t length, bool may_be_empty, guint32 *value,
                             bool *given)
{
    if (length > 8 || (length == 0 && !may_be_empty))
        return false;
    // Eight digits of four bits fill 32 bits, so the sum cannot overflow: "1a" gives 1 x 16 + 10 =
    // 26.
    guint32 result = 0;
    for (size_t i = 0; i < length; i++) {
        if (!g_ascii_isxdigit(text[i]))
            return false;
        result = result * 16 + static_cast<guint32>(g_ascii_xdigit_value(text[i]));
    }
    *value = result;
    if (given)
        *given = length > 0;
    return true;
}

// The authority up to its first "$": exactly four identifiers joined by ".".
static bool parse_identifiers(const char *text, size_t length, DvbAddress *address)
{
    if (const char *dollar = static_cast<const char *>(memchr(text, '$', length)))
        length = static_cast<size_t>(dollar - text);
    guint32 *values[] = { &address->onid, &address->tsid, &address->sid, &address->component_tag };
    const char *part = text;
    const char *end = text + length;
    for (int i = 0; i < 4; i++) {
        const char *dot =
            static_cast<const char *>(memchr(part, '.', static_cast<size_t>(end - part)));
        // The first three parts must end at a dot and the fourth must not: "1.2.3" fails at i = 2,
        // "1.2.3.4.5" at i = 3.
        if ((i < 3) != (dot != nullptr))
            return false;
        const char *part_end = dot ? dot : end;
        if (!parse_identifier(part, static_cast<size_t>(part_end - part), i == 1, values[i],
                              i == 1 ? &address->tsid_given : nullptr))
            return false;
        part = part_end + 1;
    }
    return true;
}

// Percent-decodes one path piece and checks that it names one entry of a
// directory: never "." or "..", never a separator, no control characters.
static gchar *decode_component(const char *piece, size_t length)
{
    if (length == 0)
        return nullptr;
    GString *decoded = g_string_sized_new(length);
    for (size_t i = 0; i < length; i++) {
        char c = piece[i];
        if (c == '%') {
            // The escape must lie whole inside this piece, which is not zero-terminated: "%4" at
            // its end leaves 2 characters and is refused.
            if (length - i < 3 || !g_ascii_isxdigit(piece[i + 1])
                || !g_ascii_isxdigit(piece[i + 2])) {
                g_string_free(decoded, TRUE);
                return nullptr;
            }
            c = static_cast<char>(g_ascii_xdigit_value(piece[i + 1]) * 16
                                  + g_ascii_xdigit_value(piece[i + 2]));
            // The loop's own step passes the last digit. The result is not decoded again: "%252e"
            // becomes the text "%2e".
            i += 2;
        }
        g_string_append_c(decoded, c);
    }

    // The limit counts decoded bytes, so "%41" is one.
    bool valid = decoded->len <= DVB_MAX_COMPONENT_BYTES && strcmp(decoded->str, ".") != 0
                 && strcmp(decoded->str, "..") != 0;
    // Over the decoded length, so that a decoded zero byte is refused too.
    for (size_t i = 0; valid && i < decoded->len; i++) {
        unsigned char byte = static_cast<unsigned char>(decoded->str[i]);
        if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\')
            valid = false;
    }
    // In valid UTF-8, 0xc2 is always a lead byte: 0xc2 0x80..0x9f are exactly
    // the C1 control characters U+0080..U+009F.
    if (valid && g_utf8_validate_len(decoded->str, decoded->len, nullptr)) {
        // A name that is not valid UTF-8 skips this check and is still accepted.
        for (size_t i = 0; valid && i + 1 < decoded->len; i++) {
            unsigned char lead = static_cast<unsigned char>(decoded->str[i]);
            unsigned char next = static_cast<unsigned char>(decoded->str[i + 1]);
            if (lead == 0xc2 && next >= 0x80 && next <= 0x9f)
                valid = false;
        }
    }
    if (!valid) {
        g_string_free(decoded, TRUE);
        return nullptr;
    }
    return g_string_free(decoded, FALSE);
}

// The path must begin with "/". On failure the components already stored stay in the address for
// the caller to free.
static bool parse_path(const char *path, size_t length, DvbAddress *address)
{
    if (length > DVB_MAX_PATH_BYTES)
        return false;
    // After the leading "/": pieces between slashes; one empty last piece
    // (a path ending in "/") is dropped.
    const char *piece = path + 1;
    const char *end = path + length;
    // A piece may start at the end itself: "/a/" gives "a", then an empty last piece that stops
    // the loop. In "/a//b" the empty piece has a slash after it, so it is decoded and refused.
    while (piece <= end) {
        const char *slash =
            static_cast<const char *>(memchr(piece, '/', static_cast<size_t>(end - piece)));
        const char *piece_end = slash ? slash : end;
        size_t piece_length = static_cast<size_t>(piece_end - piece);
        if (!slash && piece_length == 0)
            break;
        // Tested before storing, so the array is never overrun; a 25th component refuses the whole
        // address.
        if (address->component_count == DVB_MAX_COMPONENTS)
            return false;
        gchar *component = decode_component(piece, piece_length);
        if (!component)
            return false;
        address->components[address->component_count++] = component;
        piece = piece_end + 1;
    }
    GString *joined = g_string_new(nullptr);
    for (int i = 0; i < address->component_count; i++) {
        if (i)
            g_string_append_c(joined, '/');
        g_string_append(joined, address->components[i]);
    }
    // Without components this is an empty string, not nullptr.
    address->relative_path = g_string_free(joined, FALSE);
    return true;
}

// The address is overwritten without being freed, so one filled earlier must be cleared first.
bool parse_dvb_address(const char *uri, DvbAddress *address)
{
    *address = {};
    static constexpr char scheme[] = "dvb://";
    if (!uri || g_ascii_strncasecmp(uri, scheme, strlen(scheme)) != 0)
        return false;
    const char *authority = uri + strlen(scheme);
    size_t authority_length = strcspn(authority, "/?#");
    if (!parse_identifiers(authority, authority_length, address))
        return false;

    const char *rest = authority + authority_length;
    // A URI without a path is parsed as "/", so it too gets an empty relative path.
    bool parsed =
        *rest == '/' ? parse_path(rest, strcspn(rest, "?#"), address) : parse_path("/", 1, address);
    if (!parsed)
        clear_dvb_address(address);
    return parsed;
}

// The address is zeroed at the end, so a second call finds no components and a null path and frees
// nothing twice.
void clear_dvb_address(DvbAddress *address)
{
    for (int i = 0; i < address->component_count; i++)
        g_free(address->components[i]);
    g_free(address->relative_path);
    *address = {};
}
