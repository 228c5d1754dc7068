#include "web/page-errors.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr gint64 second = 1000000;
// Far from 0, as the monotonic clock is.
constexpr gint64 start = 1000 * second;

std::vector<page_error_verdict> arrivals(int count, gint64 at, gint64 step = 0)
{
    std::vector<page_error_verdict> verdicts;
    for (int i = 0; i < count; i++)
        verdicts.push_back(count_page_error(at + i * step));
    return verdicts;
}

int counted(const std::vector<page_error_verdict> &verdicts, page_error_verdict kind)
{
    int n = 0;
    for (page_error_verdict v : verdicts)
        n += v == kind;
    return n;
}

class PageErrorLimits : public ::testing::Test {
protected:
    void SetUp() override { reset_page_error_counts(); }
};

TEST_F(PageErrorLimits, HundredASecond)
{
    std::vector<page_error_verdict> burst = arrivals(150, start, 1000);
    EXPECT_EQ(counted(burst, PAGE_ERROR_WRITE), 100);
    EXPECT_EQ(burst[99], PAGE_ERROR_WRITE);
    EXPECT_EQ(burst[100], PAGE_ERROR_DROP);
    // The window opens afresh one second after the first error of the last.
    EXPECT_EQ(count_page_error(start + second - 1), PAGE_ERROR_DROP);
    EXPECT_EQ(count_page_error(start + second), PAGE_ERROR_WRITE);
}

TEST_F(PageErrorLimits, FiveThousandARunThenOneNotice)
{
    std::vector<page_error_verdict> verdicts;
    // 120 a second for a minute: 100 of each second count.
    for (int s = 0; s < 60; s++) {
        std::vector<page_error_verdict> burst = arrivals(120, start + s * second, 100);
        verdicts.insert(verdicts.end(), burst.begin(), burst.end());
    }
    EXPECT_EQ(counted(verdicts, PAGE_ERROR_WRITE), 5000);
    EXPECT_EQ(counted(verdicts, PAGE_ERROR_NOTICE), 1);
    // The notice is the 5001st error that passed the second's limit: the
    // first of second 50.
    EXPECT_EQ(verdicts[50 * 120], PAGE_ERROR_NOTICE);
    EXPECT_EQ(count_page_error(start + 100 * second), PAGE_ERROR_DROP);
}

TEST(PageErrorText, OneLineOfAtMost200Characters)
{
    struct {
        std::string text, line;
    } cases[] = {
        { "a\nb\tc\rd\x7f"
          "e",
          "a b c d e" },
        { "\xff"
          "x",
          "\xef\xbf\xbd"
          "x" },
        { std::string(300, 'a'), std::string(200, 'a') },
        // Characters, not bytes: 200 two-byte letters stay whole.
        { [] {
             std::string s;
             for (int i = 0; i < 300; i++)
                 s += "\xc8\x99";
             return s;
         }(),
          [] {
              std::string s;
              for (int i = 0; i < 200; i++)
                  s += "\xc8\x99";
              return s;
          }() },
    };
    for (auto &c : cases) {
        g_autofree gchar *line = clean_page_error_text(c.text.c_str());
        EXPECT_EQ(line, c.line);
    }
}

} // namespace
