// The evdev stand-in through each of the C library's names a program may
// reach for open and ioctl: each answers the device the same way, and passes
// other files to the C library's function of its own name.

#include "loaded-stand-in.h"
#include "test-remote.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const TestRemote &remote()
{
    static TestRemote r;
    return r;
}

// Loaded once the description is in place.
const LoadedStandIn &evdev()
{
    remote();
    static LoadedStandIn stand_in(SIM_LIBRARY);
    return stand_in;
}

} // namespace

TEST(EvdevDeviceNames, EveryOpenAndIoctlNameAnswersTheDevice)
{
    for (const LoadedStandIn::Open &o : evdev().opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(remote().path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (const LoadedStandIn::Ioctl &i : evdev().ioctls()) {
            SCOPED_TRACE(i.name);
            char name[64] = {};
            EXPECT_EQ(i.ioctl(fd, EVIOCGNAME(sizeof name), name), 12) << strerror(errno);
            EXPECT_STREQ(name, "Test remote");
            EXPECT_EQ(i.ioctl(fd, EVIOCGRAB, 1), 0) << strerror(errno);
            EXPECT_EQ(i.ioctl(fd, EVIOCGRAB, 0), 0) << strerror(errno);
        }
        evdev().close(fd);
    }
}

TEST(EvdevDeviceNames, OtherFilesAndDescriptorsGoToTheCLibrary)
{
    for (const LoadedStandIn::Open &o : evdev().opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(remote().other.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (const LoadedStandIn::Ioctl &i : evdev().ioctls()) {
            SCOPED_TRACE(i.name);
            int waiting = -1;
            EXPECT_EQ(i.ioctl(fd, FIONREAD, &waiting), 0) << strerror(errno);
            EXPECT_EQ(waiting, 3);
            EXPECT_EQ(i.ioctl(fd, EVIOCGRAB, 1), -1);
            EXPECT_EQ(errno, ENOTTY);
        }
        evdev().close(fd);
    }
}
