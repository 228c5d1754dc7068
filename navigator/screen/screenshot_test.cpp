/*
 * Checks the pixel writer against real files in a temporary folder, and the host's answers through
 * recorded lines. The tests share one small picture whose colour and alpha bytes all differ, so a
 * swapped channel or a padding byte in the output shows. The last test works on the globals screen
 * and options and clears what it set there before it ends.
 */
#include "screen/screenshot.h"

#include "host/test-host-messages.h"
#include "run-state.h"
#include "screen/screen.h"
#include "test-files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> host_lines;

// 3 x 2 pixels, B,G,R,A, rows 16 bytes apart (4 bytes of padding).
const uint8_t picture[32] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 0xee, 0xee, 0xee, 0xee,
    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0xee, 0xee, 0xee, 0xee,
};

TEST(Screenshot, PpmAndPamByTheExactSuffix)
{
    temp_dir dir;
    // The escapes are octal. The third pixel, 9,10,11,12, comes out as 11,10,9, written \13\12\11,
    // and the 0xee padding appears nowhere.
    const std::string ppm_pixels = "\3\2\1\7\6\5\13\12\11\17\16\15\23\22\21\27\26\25";
    const std::string pam_pixels =
        "\3\2\1\4\7\6\5\10\13\12\11\14\17\16\15\20\23\22\21\24\27\26\25\30";
    const std::string pam_header = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\n"
                                   "TUPLTYPE RGB_ALPHA\nENDHDR\n";
    struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        { "a.ppm", "P6\n3 2\n255\n" + ppm_pixels },
        { "a.PAM", "P6\n3 2\n255\n" + ppm_pixels },
        { "a.pam.png", "P6\n3 2\n255\n" + ppm_pixels },
        { "a.pam", pam_header + pam_pixels },
        { ".pam", pam_header + pam_pixels },
    };
    for (const auto &c : cases) {
        std::string path = dir / c.name;
        ASSERT_TRUE(write_screenshot_pixels(path.c_str(), picture, 3, 2, 16)) << c.name;
        EXPECT_EQ(file_bytes(path), c.bytes) << c.name;
    }

    // An existing file is replaced whole.
    std::string path = dir / "a.ppm";
    // The file held 11 + 18 = 29 bytes and now needs 11 + 3 = 14, so any bytes left from before
    // would break the comparison.
    ASSERT_TRUE(write_screenshot_pixels(path.c_str(), picture, 1, 1, 16));
    EXPECT_EQ(file_bytes(path), std::string("P6\n1 1\n255\n\3\2\1"));
}

TEST(Screenshot, LinksAndOtherPlantedFilesAreRefused)
{
    temp_dir dir;
    std::string target = dir / "target", link = dir / "shot.ppm";
    {
        // The unnamed stream closes at the end of the statement, so "keep" is in the file before
        // the link is tried.
        std::ofstream(target) << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(write_screenshot_pixels(link.c_str(), picture, 3, 2, 16));
    EXPECT_EQ(file_bytes(target), "keep");
    // The refusal comes at the open, before the writer's unlink can be reached, so the link itself
    // stays.
    EXPECT_TRUE(exists(link));

    // A link to a file not yet there is not followed either.
    std::string dangling = dir / "d.pam";
    ASSERT_EQ(symlink((dir / "new").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(write_screenshot_pixels(dangling.c_str(), picture, 3, 2, 16));
    EXPECT_FALSE(exists(dir / "new"));

    // A FIFO without a reader neither blocks nor is removed.
    std::string fifo = dir / "f.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(write_screenshot_pixels(fifo.c_str(), picture, 3, 2, 16));
    EXPECT_TRUE(exists(fifo));

    EXPECT_FALSE(write_screenshot_pixels((dir / "none/x.ppm").c_str(), picture, 3, 2, 16));
}

TEST(Screenshot, FailedWriteRemovesThePartialFile)
{
    temp_dir dir;
    std::vector<uint8_t> big(64 * 64 * 4, 0x80);
    std::string path = dir / "big.pam";

    // A file size limit makes a write fail part way through the rows.
    struct sigaction ignore = {}, old;
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // write to fail with an error instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered; with the hard one kept, the old value can be set again. The
    // header takes 67 bytes and a row 256, so three rows end at 835 and the fourth crosses 1000.
    rlimit small = { 1000, saved.rlim_max };
    setrlimit(RLIMIT_FSIZE, &small);
    bool written = write_screenshot_pixels(path.c_str(), big.data(), 64, 64, 256);
    // Limit and signal action belong to the whole process, so both are put back before an
    // expectation can fail and print.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(written);
    EXPECT_FALSE(exists(path));
}

TEST(Screenshot, AnswersTheHost)
{
    temp_dir dir;
    std::string path = dir / "s.ppm";
    host_lines.clear();
    record_host_messages(host_lines);
    // The in-memory canvas: the visible page is the canvas itself.
    screen = {};

    // No screen yet: refused without touching the file system.
    capture_screen_for_host(path.c_str());
    EXPECT_FALSE(exists(path));

    uint8_t canvas[32];
    std::copy(std::begin(picture), std::end(picture), canvas);
    screen.pixels = canvas;
    screen.width = 3;
    screen.height = 2;
    screen.stride = 16;
    capture_screen_for_host(path.c_str());
    // The header takes 11 bytes and the pixels 3 * 2 * 3 = 18.
    EXPECT_EQ(file_bytes(path).size(), 11u + 18u);
    capture_screen_for_host((dir / "none/x.ppm").c_str());
    EXPECT_EQ(host_lines,
              (std::vector<std::string>{ "EROARE captura", "CAPTURA scrisa", "EROARE captura" }));

    // The timer after the first page: scheduled once, writes option captura.
    host_lines.clear();
    std::string timed = dir / "t.pam";
    options.captura = g_strdup(timed.c_str());
    options.captura_dupa_ms = 0;
    schedule_first_page_capture();
    // Even with a delay of 0 the callback waits for the main loop to run, so the id is still there
    // to compare after the second call.
    guint first = screenshot_state().capture_timer;
    schedule_first_page_capture();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(screenshot_state().capture_timer, first);
    // TRUE lets each iteration sleep until a source is ready; the callback zeroes the id, which
    // ends the loop.
    while (screenshot_state().capture_timer)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(host_lines, (std::vector<std::string>{ "CAPTURA scrisa" }));
    EXPECT_EQ(file_bytes(timed).substr(0, 3), "P7\n");
    g_clear_pointer(&options.captura, g_free);
    // The canvas lives on this test's stack, so screen must not point to it after the return.
    screen = {};
    host_messages_set_io(nullptr);
}

} // namespace
