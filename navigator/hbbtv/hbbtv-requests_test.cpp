// Requests of the HbbTV application: the grammar, and the two rate windows
// on a clock given by the test.
#include "hbbtv/hbbtv-requests.h"

#include "host/test-host-messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string words(int count)
{
    std::string text = "av";
    for (int i = 1; i < count; i++)
        text += " w" + std::to_string(i);
    return text;
}

TEST(HbbtvRequests, Grammar)
{
    struct {
        std::string text;
        hbbtv_request_kind kind;
    } cases[] = {
        { "canal urmator", HBBTV_REQUEST_PLAIN },
        { "arata", HBBTV_REQUEST_PLAIN },
        { "ecran-intreg 1", HBBTV_REQUEST_PLAIN },
        { "aplicatie http://exemplu.ro/a.html?x=1,2:3_4 +/=.", HBBTV_REQUEST_INVALID }, // "?"
        { "aplicatie dvb://1.2.3.4/a.html AbZ09+/=._:,-", HBBTV_REQUEST_PLAIN },
        { words(9), HBBTV_REQUEST_PLAIN },
        { words(10), HBBTV_REQUEST_INVALID },
        { "av " + std::string(2997, 'a'), HBBTV_REQUEST_PLAIN },
        { "av " + std::string(2998, 'a'), HBBTV_REQUEST_INVALID },
        { "", HBBTV_REQUEST_INVALID },
        { "canal  urmator", HBBTV_REQUEST_INVALID },
        { " canal urmator", HBBTV_REQUEST_INVALID },
        { "canal urmator ", HBBTV_REQUEST_INVALID },
        { "canal urmator;", HBBTV_REQUEST_INVALID },
        { "canal\turmator", HBBTV_REQUEST_INVALID },
        { "canal\nurmator", HBBTV_REQUEST_INVALID },
        { std::string("canal\0urmator", 13), HBBTV_REQUEST_INVALID },
        { "canal \xc8\x9b", HBBTV_REQUEST_INVALID },
        { "Canal urmator", HBBTV_REQUEST_INVALID },
        { "canale", HBBTV_REQUEST_INVALID },
        { "urmator canal", HBBTV_REQUEST_PLAIN },
        { "salut", HBBTV_REQUEST_INVALID },
        // Translations: a language, then Base64.
        { "tradu ro U2FsdXQ=", HBBTV_REQUEST_TRANSLATION },
        { "tradu en2 a+/=Z9", HBBTV_REQUEST_TRANSLATION },
        { "tradu abcdefghijklmnop U2FsdXQ=", HBBTV_REQUEST_TRANSLATION },
        { "tradu abcdefghijklmnopq U2FsdXQ=", HBBTV_REQUEST_INVALID },
        { "tradu RO U2FsdXQ=", HBBTV_REQUEST_INVALID },
        { "tradu r-o U2FsdXQ=", HBBTV_REQUEST_INVALID },
        { "tradu ro U2Fs.dXQ", HBBTV_REQUEST_INVALID },
        { "tradu ro U2FsdXQ= x", HBBTV_REQUEST_INVALID },
        { "tradu ro", HBBTV_REQUEST_INVALID },
        { "tradu", HBBTV_REQUEST_INVALID },
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify_hbbtv_request(c.text.data(), c.text.size()), c.kind)
            << c.text.substr(0, 80);
}

class HbbtvRates : public testing::Test {
protected:
    void SetUp() override { hbbtv_requests_reset(); }

    // The host lines that requests arriving at these times (milliseconds
    // from an arbitrary start) cause.
    std::vector<std::string> send(const std::string &text, std::vector<int> at_ms)
    {
        return stdout_lines_of([&] {
            for (int ms : at_ms)
                handle_hbbtv_request(text.data(), text.size(), start_us + ms * 1000LL);
        });
    }

    static constexpr gint64 start_us = 5000LL * G_USEC_PER_SEC;
};

using lines = std::vector<std::string>;

TEST_F(HbbtvRates, DroppedRequestsCostNothing)
{
    EXPECT_EQ(send("canal  urmator", std::vector<int>(100, 0)), lines{});
    EXPECT_EQ(hbbtv_requests_state().messages.count, 0);
    EXPECT_EQ(send("canal urmator", { 0 }), lines{ "ZYN-NAV HBBTV canal urmator" });
}

TEST_F(HbbtvRates, FourTranslationsAWindow)
{
    const std::string ask = "tradu ro U2FsdXQ=";
    const std::string forwarded = "ZYN-NAV HBBTV " + ask;
    EXPECT_EQ(send(ask, { 0, 10, 20, 30, 40, 50 }),
              (lines{ forwarded, forwarded, forwarded, forwarded,
                      "ZYN-NAV AVERTISMENT hbbtv-prea-multe-traduceri" }));
    // The window runs from its first request, not from the last one.
    EXPECT_EQ(send(ask, { 999 }), lines{});
    EXPECT_EQ(send(ask, { 1000, 1001, 1002, 1003, 1004, 1005 }),
              (lines{ forwarded, forwarded, forwarded, forwarded,
                      "ZYN-NAV AVERTISMENT hbbtv-prea-multe-traduceri" }));
    // Dropped translations do not count as messages.
    EXPECT_EQ(hbbtv_requests_state().messages.count, 4);
    // Other requests are not held back by the translation limit.
    EXPECT_EQ(send("canal urmator", { 1006 }), lines{ "ZYN-NAV HBBTV canal urmator" });
}

TEST_F(HbbtvRates, FortyMessagesAWindowThenAWarning)
{
    std::vector<int> burst(45, 100);
    lines got = send("av 1", burst);
    ASSERT_EQ(got.size(), 46u);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(got[i], "ZYN-NAV HBBTV av 1");
    // The 41st is still forwarded, after the one warning of the window.
    EXPECT_EQ(got[40], "ZYN-NAV AVERTISMENT hbbtv-multe-mesaje");
    for (int i = 41; i < 46; i++)
        EXPECT_EQ(got[i], "ZYN-NAV HBBTV av 1");

    // A new window starts afresh: count and warning.
    got = send("av 1", std::vector<int>(41, 1100));
    EXPECT_EQ(got.size(), 42u);
    EXPECT_EQ(got[40], "ZYN-NAV AVERTISMENT hbbtv-multe-mesaje");

    // Translations count as messages too.
    hbbtv_requests_reset();
    send("av 1", std::vector<int>(40, 3000));
    EXPECT_EQ(send("tradu ro eA==", { 3001 }),
              (lines{ "ZYN-NAV AVERTISMENT hbbtv-multe-mesaje", "ZYN-NAV HBBTV tradu ro eA==" }));
}

} // namespace
