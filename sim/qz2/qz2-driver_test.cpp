// The quartz2 driver stand-in through each of the C library's names a tool
// may reach for open and ioctl: each answers the device the same way, and
// passes other files to the C library's function of its own name.

#include "loaded-stand-in.h"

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

struct record {
    int32_t word[524];
};
const unsigned long search_request = _IOW('J', 2, record);

const char *const device = "/dev/zl_qz2_01";

struct Description {
    TestFolder folder{ "qz2-driver-test" };
    std::string path = folder.path + "/driver.txt", other = folder.path + "/other";

    Description()
    {
        write_file(path, "devices 1\ncable 306000000 6900000 256\n");
        write_file(other, "abc");
        setenv("ZYN_QZ2_SIM", path.c_str(), 1);
    }
};

const Description &description()
{
    static Description d;
    return d;
}

// Loaded once the description is in place.
const LoadedStandIn &qz2()
{
    description();
    static LoadedStandIn stand_in(SIM_LIBRARY);
    return stand_in;
}

} // namespace

TEST(Qz2DriverNames, EveryOpenAndIoctlNameAnswersTheDevice)
{
    for (const LoadedStandIn::Open &o : qz2().opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(device, O_RDWR);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (const LoadedStandIn::Ioctl &i : qz2().ioctls()) {
            SCOPED_TRACE(i.name);
            record search{};
            search.word[1] = 300000000;
            search.word[2] = 310000000;
            search.word[3] = 6000000;
            search.word[4] = 7000000;
            EXPECT_EQ(i.ioctl(fd, search_request, &search), 0) << strerror(errno);
            EXPECT_EQ(search.word[5], 306000000);
            EXPECT_EQ(search.word[6], 6900000);
            EXPECT_EQ(search.word[7], 256);
        }
        qz2().close(fd);
    }
}

TEST(Qz2DriverNames, OtherFilesAndDescriptorsGoToTheCLibrary)
{
    for (const LoadedStandIn::Open &o : qz2().opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(description().other.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (const LoadedStandIn::Ioctl &i : qz2().ioctls()) {
            SCOPED_TRACE(i.name);
            int waiting = -1;
            EXPECT_EQ(i.ioctl(fd, FIONREAD, &waiting), 0) << strerror(errno);
            EXPECT_EQ(waiting, 3);
        }
        qz2().close(fd);
    }
}
