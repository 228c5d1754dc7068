/*
 * Runs the file helpers and the owning descriptor against real kernel objects: regular files,
 * links, a FIFO, a folder and a socket pair. The tests share nothing and build what they need
 * themselves. Ownership is checked by asking the kernel whether a descriptor number is still open.
 */
#include "file-io.h"
#include "test-files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

TEST(FileIo, OnlyRegularFilesOpenAndNothingBlocks)
{
    temp_dir dir;
    std::string file = dir / "file", link = dir / "link", dangling = dir / "dangling",
                fifo = dir / "fifo", folder = dir / "folder";
    ASSERT_TRUE(g_file_set_contents(file.c_str(), "x", 1, nullptr));
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // A plain open with O_CREAT would follow this link and create "new"; its absence is checked
    // below.
    ASSERT_EQ(symlink((dir / "new").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    unique_fd fd = open_regular_file(file.c_str(), O_RDONLY);
    ASSERT_TRUE(fd.is_valid());
    EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);

    // A FIFO without a writer would block a plain open for reading.
    struct {
        std::string path;
        int flags;
    } refused[] = {
        { link, O_RDONLY },   { dangling, O_WRONLY | O_CREAT },
        { fifo, O_RDONLY },   { fifo, O_WRONLY },
        { folder, O_RDONLY }, { dir / "missing", O_RDONLY },
    };
    // Opened without blocking, the FIFO is refused by its type when reading; for writing, with no
    // reader, the open itself fails.
    for (const auto &r : refused)
        EXPECT_FALSE(open_regular_file(r.path.c_str(), r.flags).is_valid()) << r.path;
    EXPECT_FALSE(g_file_test((dir / "new").c_str(), G_FILE_TEST_EXISTS));

    fd = open_regular_file((dir / "created").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(fd.is_valid());
    struct stat status;
    ASSERT_EQ(fstat(fd.get(), &status), 0);
    // The mask can only be read by setting it: the inner call sets 0 and returns the old mask, the
    // outer puts it back.
    EXPECT_EQ(status.st_mode & 0777, 0600u & ~static_cast<unsigned>(umask(umask(0))));
}

TEST(FileIo, WriteAllWritesEverythingOrFails)
{
    // More than a socket buffer holds, so writes come back short.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string bytes(4 << 20, '\0');
    // As 7 is odd, the pattern repeats only after 256 bytes, so most lost or shifted pieces would
    // show.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>(i * 7);
    std::string received;
    // Must run beside the writer, which blocks once the socket buffer is full.
    std::thread reader([&] {
        char chunk[65536];
        ssize_t got;
        while ((got = read(pair[1], chunk, sizeof chunk)) > 0)
            received.append(chunk, static_cast<size_t>(got));
    });
    EXPECT_TRUE(write_all(pair[0], bytes.data(), bytes.size()));
    // Closing the writing end ends the reader's loop; joining first would wait forever.
    close(pair[0]);
    reader.join();
    close(pair[1]);
    EXPECT_EQ(received, bytes);

    EXPECT_FALSE(write_all(-1, "x", 1));
    // With length 0 no write is made, so the bad descriptor goes unnoticed.
    EXPECT_TRUE(write_all(-1, "", 0));
}

TEST(UniqueFd, OwnsClosesMovesAndHandsOver)
{
    auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
    int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        unique_fd first(raw);
        unique_fd second(std::move(first));
        EXPECT_FALSE(first.is_valid());
        EXPECT_EQ(second.get(), raw);
        unique_fd third;
        third = std::move(second);
        EXPECT_EQ(third.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    unique_fd kept(raw);
    int handed = kept.release();
    EXPECT_FALSE(kept.is_valid());
    // With nothing owned there is nothing to close, which counts as success.
    EXPECT_EQ(kept.reset(), 0);
    EXPECT_TRUE(is_open(handed));

    // A failed close is reported to the one who asked for it.
    unique_fd owner(handed);
    // Closed behind the owner's back, so that its own close fails with EBADF.
    close(handed);
    EXPECT_EQ(owner.reset(), -EBADF);
    EXPECT_FALSE(owner.is_valid());
}

} // namespace
