/*
 * Checks that each control byte in a user agent becomes one space, and which script files are
 * accepted by size and encoding. The file cases share a fixture helper that writes the content,
 * reads it back and compares any text returned.
 */
#include "web/page-text.h"

#include <string>

#include <gtest/gtest.h>

#include "test-files.h"

namespace {

TEST(UserAgent, ControlBytesBecomeSpaces)
{
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        { "Mozilla/5.0 (TV)", "Mozilla/5.0 (TV)" },
        { "A\tB\nC\rD", "A B C D" },
        { "\x01x\x1f\x7fy", " x  y" },
        { "HbbTV/1.5.1 (+DRM; Zyn; ; ; ;) \xc8\x99", "HbbTV/1.5.1 (+DRM; Zyn; ; ; ;) \xc8\x99" },
        { "", "" },
    };
    for (auto c : cases) {
        g_autofree gchar *clean = clean_user_agent_text(c.text);
        EXPECT_STREQ(clean, c.expected);
    }
}

class PageScriptFile : public ::testing::Test {
protected:
    bool usable(const std::string &content)
    {
        g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()),
                            nullptr);
        g_autofree gchar *text = read_page_script_file(path.c_str());
        if (text) {
            EXPECT_EQ(std::string(text), content);
        }
        return text != nullptr;
    }
    temp_dir dir;
    std::string path = dir / "script.js";
};

TEST_F(PageScriptFile, SizeAndEncoding)
{
    EXPECT_TRUE(usable("x"));
    EXPECT_TRUE(usable("window.a = '\xc8\x9b';"));
    EXPECT_TRUE(usable(std::string(MAX_PAGE_SCRIPT_BYTES, 'a')));
    // At 524289 bytes the file just fills the reader's one-byte allowance past the limit, which is
    // how it is found too long.
    EXPECT_FALSE(usable(std::string(MAX_PAGE_SCRIPT_BYTES + 1, 'a')));
    EXPECT_FALSE(usable(""));
    EXPECT_FALSE(usable("a\xff"));
    // The explicit length 3 keeps the zero byte, which g_utf8_validate_len rejects.
    EXPECT_FALSE(usable(std::string("a\0b", 3)));
}

TEST_F(PageScriptFile, UnreadablePaths)
{
    // Each test has its own fixture, so script.js does not exist yet here.
    EXPECT_EQ(read_page_script_file(path.c_str()), nullptr);
    // A directory can be opened read-only; it is the read that fails.
    EXPECT_EQ(read_page_script_file(dir.path.c_str()), nullptr);
}

} // namespace
