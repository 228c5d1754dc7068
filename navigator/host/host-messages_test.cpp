/*
 * Checks the exact bytes of the host lines and the text helpers on edge cases. The line tests
 * capture the real standard output, while the others run tables of inputs through a helper or, for
 * Base64, there and back.
 */
#include "host/host-messages.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Copies a GLib text into a std::string and frees the original, so that a result can be compared
// inline. The text must not be nullptr.
std::string take(gchar *text)
{
    std::string copy = text;
    g_free(text);
    return copy;
}

TEST(HostMessages, LinesCarryThePrefix)
{
    testing::internal::CaptureStdout();
    send_to_host("PORNIT");
    send_to_hostf("REZERVA procesor %s", "fara-libEGL");
    send_to_hostf("MARGINI %d %d", 40, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZYN-NAV PORNIT\nZYN-NAV REZERVA procesor fara-libEGL\nZYN-NAV MARGINI 40 0\n");
}

TEST(HostMessages, HeartbeatSaysViuAndKeepsGoing)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(heartbeat_tick(nullptr), G_SOURCE_CONTINUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZYN-NAV VIU\n");
}

TEST(Base64, Encoding)
{
    // A real dash encodes to "LQ==", so it can't be mistaken for the "-" that marks a missing or
    // empty text.
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        { nullptr, "-" },
        { "", "-" },
        { "a", "YQ==" },
        { "-", "LQ==" },
        { "http://exemplu.ro/?a=1 b", "aHR0cDovL2V4ZW1wbHUucm8vP2E9MSBi" },
        { "\xc8\x9b", "yJs=" },
    };
    for (auto c : cases)
        EXPECT_EQ(take(encode_base64_text(c.text)), c.expected) << (c.text ? c.text : "(none)");
}

TEST(Base64, Decoding)
{
    struct {
        const char *arg;
        std::string expected;
    } cases[] = {
        { nullptr, "" },
        { "", "" },
        { "-", "" },
        { "YQ==", "a" },
        // Two letters, a zero byte and a third letter: the text ends at the zero.
        { "YWIAYw==", "ab" },
        // 0xff is no UTF-8: repaired to U+FFFD.
        { "/w==", "\xef\xbf\xbd" },
        { "Yf9i", "a\xef\xbf\xbd"
                  "b" },
        // Characters outside the alphabet are skipped.
        { "Y*W\nI=", "ab" },
        { "yJs=", "\xc8\x9b" },
    };
    for (auto c : cases) {
        gchar *text = decode_base64_arg(c.arg);
        // An ASSERT, since building a std::string from nullptr on the next line would be
        // undefined.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.expected) << (c.arg ? c.arg : "(none)");
        EXPECT_TRUE(g_utf8_validate(text, -1, nullptr));
        wipe_free(text);
    }
}

TEST(Base64, RoundTrip)
{
    // Valid UTF-8 without zero bytes, the condition for a text to come back unchanged: decoding
    // ends at a zero byte and repairs invalid sequences.
    const char *texts[] = { "x", "parola mea", "\xe2\x82\xac uro", "a\tb\nc" };
    for (const char *text : texts) {
        gchar *encoded = encode_base64_text(text);
        gchar *decoded = decode_base64_arg(encoded);
        EXPECT_STREQ(decoded, text);
        wipe_free(decoded);
        g_free(encoded);
    }
}

TEST(Wipe, NothingForMissingText)
{
    // Nothing to compare: the test passes when the call returns without touching the pointer.
    wipe_free(nullptr);
}

TEST(JsonString, Quoting)
{
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        { "", "\"\"" },
        { "abc", "\"abc\"" },
        { "\t\"\\", "\"\\u0009\\\"\\\\\"" },
        { "a\nb\r\x1f", "\"a\\u000ab\\u000d\\u001f\"" },
        // DEL and UTF-8 pass unchanged.
        { "\x7f\xc4\x83", "\"\x7f\xc4\x83\"" },
        { "</script>", "\"</script>\"" },
    };
    for (auto c : cases) {
        // The buffer starts with "f(" to show that the literal is appended and what was there
        // stays.
        GString *buffer = g_string_new("f(");
        append_json_string(buffer, c.text);
        EXPECT_EQ(std::string(buffer->str), std::string("f(") + c.expected);
        g_string_free(buffer, TRUE);
    }
}

} // namespace
