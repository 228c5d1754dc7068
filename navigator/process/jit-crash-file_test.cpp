/*
 * Exercises reading, preparing and writing the crash counter on real files. The path in a
 * temporary folder is passed to each call, so the configured file is left alone. Besides the
 * digits, the tests look at file kind, mode and inode, because the file must stay writable for
 * others and links must not be followed. The tests of preparing need root and skip without it.
 */
#include "process/jit-crash-file.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "test-files.h"

namespace {

class JitCrashFileTest : public ::testing::Test {
protected:
    void write(const std::string &content)
    {
        // GLib may replace the file by renaming a new one over it, so mode and inode need not
        // survive this call; tests that depend on a mode set it afterwards.
        ASSERT_TRUE(g_file_set_contents(path.c_str(), content.data(),
                                        static_cast<gssize>(content.size()), nullptr));
    }
    // Declared before the path, whose initialiser uses it: members are built in declaration order.
    temp_dir dir;
    std::string path = dir / "zyn-navigator-jit-cazut";
};

TEST_F(JitCrashFileTest, ReadingDigits)
{
    // Only the first two bytes count, each by itself. "1234" gives 1 and 2, "9" is capped to 2,
    // and in "\n2\n" the newline counts as 0 while the 2 is still the second count.
    struct {
        const char *content;
        int first, second;
    } cases[] = {
        { "", 0, 0 },     { "0\n", 0, 0 },  { "1\n", 1, 0 },   { "2\n", 2, 0 },  { "9\n", 2, 0 },
        { "12\n", 1, 2 }, { "21\n", 2, 1 }, { "x\n", 0, 0 },   { "a2\n", 0, 2 }, { "1", 1, 0 },
        { "2", 2, 0 },    { "15", 1, 2 },   { "\n2\n", 0, 2 }, { "1234", 1, 2 },
    };
    for (auto c : cases) {
        write(c.content);
        jit_crash_counts counts = read_jit_crash_file(path.c_str());
        EXPECT_EQ(counts.first, c.first) << "'" << c.content << "'";
        EXPECT_EQ(counts.second, c.second) << "'" << c.content << "'";
    }
}

TEST_F(JitCrashFileTest, MissingOrOddFilesReadAsNothing)
{
    EXPECT_EQ(read_jit_crash_file(path.c_str()).first, 0);
    // A FIFO must neither block the start nor count.
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    EXPECT_EQ(read_jit_crash_file(path.c_str()).first, 0);
    unlink(path.c_str());
    std::string target = dir / "elsewhere";
    ASSERT_TRUE(g_file_set_contents(target.c_str(), "2\n", -1, nullptr));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    // The target holds a 2, so a link that was followed would give 2 here.
    EXPECT_EQ(read_jit_crash_file(path.c_str()).first, 0);
}

TEST_F(JitCrashFileTest, PreparedFileIsWorldWritableAndKeepsItsDigits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "prepared only by root";
    // Under this mask a file created with 0666 comes out as 0644, so the exact 0666 below can only
    // come from the separate mode change.
    mode_t old_mask = umask(022);
    prepare_jit_crash_file(path.c_str());
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    // An empty file reads as two zero counts, so creating it records no crash.
    EXPECT_EQ(file_bytes(path), "");

    // An existing file with a narrower mode is widened too, and its digits must survive the open.
    write("12\n");
    chmod(path.c_str(), 0600);
    prepare_jit_crash_file(path.c_str());
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_EQ(file_bytes(path), "12\n");
    umask(old_mask);
}

TEST_F(JitCrashFileTest, PreparingNeverFollowsALinkOrTouchesOtherFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "prepared only by root";
    // A link planted at the path, to an existing file and to a new name.
    std::string target = dir / "passwd";
    ASSERT_TRUE(g_file_set_contents(target.c_str(), "root\n", -1, nullptr));
    chmod(target.c_str(), 0600);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    prepare_jit_crash_file(path.c_str());
    struct stat status;
    // stat looks at the target itself: 0600 shows that the mode change did not pass through the
    // link.
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    unlink(path.c_str());

    std::string fresh = dir / "made-by-link";
    ASSERT_EQ(symlink(fresh.c_str(), path.c_str()), 0);
    prepare_jit_crash_file(path.c_str());
    // The link dangles, and a creating open that followed it would have made this file.
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    unlink(path.c_str());

    // Any other kind of file keeps its mode.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    prepare_jit_crash_file(path.c_str());
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(JitCrashFileTest, WritingDigits)
{
    // A null "before" means no file. Writing 2 and 0 over "1234567\n" puts down two bytes; without
    // the cut to that length "34567\n" would remain behind them. For 0 and 2 the leading 0 is
    // written as well, since position tells the counts apart.
    struct {
        int first, second;
        const char *before;
        const char *after;
    } cases[] = {
        { 1, 0, nullptr, "1\n" }, { 2, 1, nullptr, "21\n" },    { 0, 0, "21\n", "0\n" },
        { 0, 2, "12\n", "02\n" }, { 2, 0, "1234567\n", "2\n" }, { 1, 2, "", "12\n" },
    };
    for (auto c : cases) {
        unlink(path.c_str());
        if (c.before)
            write(c.before);
        testing::internal::CaptureStdout();
        write_jit_crash_file(c.first, c.second, path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(file_bytes(path), c.after);
        // The pairs stay within 0 to 2, the range that survives a round trip; the writer clamps
        // anything else.
        jit_crash_counts counts = read_jit_crash_file(path.c_str());
        EXPECT_EQ(counts.first, c.first);
        EXPECT_EQ(counts.second, c.second);
    }
}

TEST_F(JitCrashFileTest, WritingKeepsTheFileItself)
{
    write("1\n");
    chmod(path.c_str(), 0666);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    testing::internal::CaptureStdout();
    write_jit_crash_file(2, 0, path.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode shows a write in place. Replacing the file by a rename would need write
    // access to the folder and could change the mode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
}

TEST_F(JitCrashFileTest, WritingRefusesLinksAndOtherFiles)
{
    std::string target = dir / "elsewhere";
    ASSERT_TRUE(g_file_set_contents(target.c_str(), "precious\n", -1, nullptr));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    testing::internal::CaptureStdout();
    write_jit_crash_file(1, 0, path.c_str());
    // 40 is ELOOP on common Linux targets, the error of an open that refuses to follow a link.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZYN-NAV JIT-REZERVA nescris 40\n");
    g_autofree gchar *kept = nullptr;
    ASSERT_TRUE(g_file_get_contents(target.c_str(), &kept, nullptr, nullptr));
    EXPECT_STREQ(kept, "precious\n");
    unlink(path.c_str());

    // A FIFO neither blocks the write nor takes it.
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    testing::internal::CaptureStdout();
    write_jit_crash_file(1, 0, path.c_str());
    std::string said = testing::internal::GetCapturedStdout();
    // The error number is left open for a FIFO; only the prefix is compared.
    EXPECT_TRUE(g_str_has_prefix(said.c_str(), "ZYN-NAV JIT-REZERVA nescris ")) << said;
    unlink(path.c_str());

    std::string missing = dir / "lipsa/zyn-navigator-jit-cazut";
    testing::internal::CaptureStdout();
    write_jit_crash_file(1, 0, missing.c_str());
    // 2 is ENOENT: creating a file does not create its missing folder.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZYN-NAV JIT-REZERVA nescris 2\n");
}

} // namespace
