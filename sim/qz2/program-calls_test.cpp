// The quartz2 driver stand-in as the tools reach it: this test is linked to
// the stand-in, which so comes before the C library, and its own open and
// ioctl go to the names the C library's headers bind them to.

#include "test-files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The search request as the tools send it.
struct record {
    int32_t word[524];
};
const unsigned long search_request = _IOW('J', 2, record);

} // namespace

TEST(ProgramCalls, ASearchReachesTheDevice)
{
    TestFolder folder("qz2-calls-test");
    std::string description = folder.path + "/driver.txt";
    write_file(description, "devices 1\ncable 306000000 6900000 256\n");
    setenv("ZYN_QZ2_SIM", description.c_str(), 1);

    int fd = open("/dev/zl_qz2_01", O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);
    record search{};
    search.word[1] = 300000000;
    search.word[2] = 310000000;
    search.word[3] = 6000000;
    search.word[4] = 7000000;
    EXPECT_EQ(ioctl(fd, search_request, &search), 0) << strerror(errno);
    EXPECT_EQ(search.word[5], 306000000);
    EXPECT_EQ(search.word[6], 6900000);
    EXPECT_EQ(search.word[7], 256);
    close(fd);
}
