/*
 * Filters the text messages a page sends and forwards accepted ones to the host as "HBBTV" lines.
 * Each string message is classified by its bytes first, then counted against rate windows shared
 * by all messages. Invalid requests are dropped silently. Translations over their limit are
 * dropped too, while passing the general message limit only causes a warning.
 */
#include "hbbtv/hbbtv-requests.h"

#include "host/host-messages.h"

#include <cstring>

static hbbtv_request_windows windows;

static constexpr size_t HBBTV_REQUEST_MAX_BYTES = 3000;
// Eight spaces allow at most nine words, the verb included.
static constexpr int HBBTV_REQUEST_MAX_SPACES = 8;
// The fifth translation in a window is the first one dropped.
static constexpr int HBBTV_TRANSLATIONS_PER_WINDOW = 4;
static constexpr int HBBTV_MESSAGES_PER_WINDOW = 40;

static const char *const hbbtv_verbs[] = {
    "arata",    "ascunde", "taste",      "distruge",     "aplicatie", "leaga", "canal", "urmator",
    "anterior", "opreste", "elibereaza", "ecran-intreg", "fereastra", "tradu", "av",
};

static bool in_request_alphabet(char c)
{
    // strchr also matches the terminating zero of its string, so a zero character has to be
    // excluded explicitly. Line breaks are outside the alphabet, which keeps a request on one host
    // line.
    return g_ascii_isalnum(c) || (c != '\0' && strchr("+/=._:,-", c));
}

static bool is_verb(const char *word, size_t length)
{
    for (const char *verb : hbbtv_verbs) {
        // The word is not zero-terminated, so lengths are compared first; this also stops "av"
        // from matching a longer word that begins with it.
        if (strlen(verb) == length && memcmp(verb, word, length) == 0)
            return true;
    }
    return false;
}

// "tradu LANGUAGE BASE64": a language of 1 to 16 lower-case letters or
// digits, then Base64 text.
static bool valid_translation(const char *text, size_t length, int spaces)
{
    // Exactly two spaces guarantee that both memchr calls below find one. "tradu ro SGk=" gives
    // the language "ro" and the text "SGk=".
    if (spaces != 2)
        return false;
    const char *language = static_cast<const char *>(memchr(text, ' ', length)) + 1;
    const char *end = text + length;
    const char *language_end =
        static_cast<const char *>(memchr(language, ' ', static_cast<size_t>(end - language)));
    size_t language_length = static_cast<size_t>(language_end - language);
    if (language_length < 1 || language_length > 16)
        return false;
    for (const char *p = language; p < language_end; p++) {
        if (!g_ascii_islower(*p) && !g_ascii_isdigit(*p))
            return false;
    }
    // Checks characters only, not the padding or the length. The text has at least one character,
    // since classify_hbbtv_request refuses a trailing space.
    for (const char *p = language_end + 1; p < end; p++) {
        if (!g_ascii_isalnum(*p) && *p != '+' && *p != '/' && *p != '=')
            return false;
    }
    return true;
}

hbbtv_request_kind classify_hbbtv_request(const char *text, size_t length)
{
    if (length < 1 || length > HBBTV_REQUEST_MAX_BYTES || text[0] == ' ' || text[length - 1] == ' ')
        return HBBTV_REQUEST_INVALID;
    int spaces = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == ' ') {
            // Reading text[i - 1] is in range because a leading space was refused above. Two
            // spaces in a row would make an empty word.
            if (text[i - 1] == ' ' || ++spaces > HBBTV_REQUEST_MAX_SPACES)
                return HBBTV_REQUEST_INVALID;
        } else if (!in_request_alphabet(text[i])) {
            return HBBTV_REQUEST_INVALID;
        }
    }
    const char *space = static_cast<const char *>(memchr(text, ' ', length));
    size_t verb_length = space ? static_cast<size_t>(space - text) : length;
    if (!is_verb(text, verb_length))
        return HBBTV_REQUEST_INVALID;
    if (verb_length != strlen("tradu") || memcmp(text, "tradu", verb_length) != 0)
        return HBBTV_REQUEST_PLAIN;
    return valid_translation(text, length, spaces) ? HBBTV_REQUEST_TRANSLATION
                                                   : HBBTV_REQUEST_INVALID;
}

const hbbtv_request_windows &hbbtv_requests_state()
{
    return windows;
}

void hbbtv_requests_reset()
{
    windows = {};
}

void handle_hbbtv_request(const char *text, size_t length, gint64 now)
{
    hbbtv_request_kind kind = classify_hbbtv_request(text, length);
    if (kind == HBBTV_REQUEST_INVALID)
        return;
    // Only translations reach this counter, and one dropped here returns before it is counted as a
    // message.
    if (kind == HBBTV_REQUEST_TRANSLATION
        && count_in_rate_window(&windows.translations, now) > HBBTV_TRANSLATIONS_PER_WINDOW) {
        if (!windows.translations.warned) {
            windows.translations.warned = true;
            send_to_host("AVERTISMENT hbbtv-prea-multe-traduceri");
        }
        return;
    }
    // The count must stay the first operand so that it still runs after the warning was sent. The
    // 41st message in a window triggers the warning and is forwarded all the same.
    if (count_in_rate_window(&windows.messages, now) > HBBTV_MESSAGES_PER_WINDOW
        && !windows.messages.warned) {
        windows.messages.warned = true;
        send_to_host("AVERTISMENT hbbtv-multe-mesaje");
    }
    // The text needs no terminator because the precision bounds it. The length is at most 3000
    // here, so the cast to int loses nothing.
    send_to_hostf("HBBTV %.*s", static_cast<int>(length), text);
}

void on_hbbtv_message(WebKitUserContentManager *, JSCValue *message, gpointer)
{
    if (!jsc_value_is_string(message))
        return;
    // As bytes: a zero character inside must not cut the request short.
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
    // The text points into bytes, which stays alive until this function returns.
    gsize length = 0;
    const char *text = static_cast<const char *>(g_bytes_get_data(bytes, &length));
    handle_hbbtv_request(text, length, g_get_monotonic_time());
}
