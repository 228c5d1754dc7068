// The evdev stand-in through each of the C library's names a program may
// reach for open and ioctl: each answers the device the same way, and passes
// other files to the C library's function of its own name.

#include "loaded-stand-in.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A remote control listening at path, and a plain file beside it.
struct Remote {
    std::string directory, description, path, other;
    int listener = -1;

    Remote()
    {
        char pattern[] = "/tmp/evdev-device-test-XXXXXX";
        directory = mkdtemp(pattern);
        description = directory + "/devices.txt";
        path = directory + "/event0";
        other = directory + "/other";
        write_file(description, "device " + path + "\nname Test remote\n");
        write_file(other, "abc");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || listen(listener, 16) < 0)
            ADD_FAILURE() << path << ": " << strerror(errno);
        setenv("ZYN_EVDEV_SIM", description.c_str(), 1);
    }

    ~Remote()
    {
        close(listener);
        for (const std::string *file : { &description, &path, &other })
            unlink(file->c_str());
        rmdir(directory.c_str());
    }
};

const Remote &remote()
{
    static Remote r;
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
