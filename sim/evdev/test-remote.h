// A remote control for the evdev stand-in's tests: a device described to the
// stand-in (ZYN_EVDEV_SIM), listening on a Unix socket where the test
// accepts the stand-in's connection, and a plain file beside it. All of it
// in a folder of its own, gone with the object.
#pragma once

#include "test-files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

struct TestRemote {
    TestFolder folder{ "evdev-test" };
    std::string description = folder.path + "/devices.txt", path = folder.path + "/event0",
                other = folder.path + "/other";
    int listener = -1;

    TestRemote()
    {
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

    ~TestRemote() { close(listener); }
};
