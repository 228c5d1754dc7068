// The evdev stand-in as the browser reaches it: this test is linked to the
// stand-in, which so comes before the C library, and its own open, ioctl and
// read go to the names the C library's headers bind them to. The event
// records are the kernel headers' struct input_event as this tree lays it
// out; the stand-in hands them over whole, with every field in place.

#include "test-remote.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

input_event event(uint16_t type, uint16_t code, int32_t value, long seconds, long microseconds)
{
    input_event e;
    memset(&e, 0, sizeof e);
    e.input_event_sec = seconds;
    e.input_event_usec = microseconds;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

void expect_same(const input_event &got, const input_event &sent)
{
    EXPECT_EQ(got.input_event_sec, sent.input_event_sec);
    EXPECT_EQ(got.input_event_usec, sent.input_event_usec);
    EXPECT_EQ(got.type, sent.type);
    EXPECT_EQ(got.code, sent.code);
    EXPECT_EQ(got.value, sent.value);
}

} // namespace

TEST(ProgramCalls, RecordsComeWholeWithEveryFieldInPlace)
{
    TestRemote remote;
    int fd = open(remote.path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    int device = accept(remote.listener, nullptr, nullptr);
    ASSERT_GE(device, 0) << strerror(errno);
    char name[64] = {};
    EXPECT_EQ(ioctl(fd, EVIOCGNAME(sizeof name), name), 12) << strerror(errno);
    EXPECT_STREQ(name, "Test remote");
    EXPECT_EQ(ioctl(fd, EVIOCGRAB, 1), 0) << strerror(errno);

    const input_event sent[3] = {
        event(EV_MSC, MSC_SCAN, 0x7f0a, 1700000000, 999999),
        event(EV_KEY, KEY_OK, 1, 1700000001, 1),
        event(EV_SYN, SYN_REPORT, -2, 1700000002, 500000),
    };
    // Two records and part of the third: only the two whole ones are read.
    size_t part = sizeof sent[2] / 2;
    ASSERT_EQ(write(device, sent, sizeof sent - part), ssize_t(sizeof sent - part));
    struct {
        input_event records[3];
        unsigned char guard[16];
    } room;
    memset(&room, 0xa5, sizeof room);
    EXPECT_EQ(read(fd, room.records, sizeof(input_event) - 1), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(read(fd, room.records, sizeof room.records), ssize_t(2 * sizeof(input_event))) << strerror(errno);
    expect_same(room.records[0], sent[0]);
    expect_same(room.records[1], sent[1]);
    EXPECT_EQ(read(fd, room.records, sizeof room.records), -1);
    EXPECT_EQ(errno, EAGAIN);

    ASSERT_EQ(write(device, reinterpret_cast<const char *>(&sent[2]) + sizeof sent[2] - part, part), ssize_t(part));
    ASSERT_EQ(read(fd, room.records, sizeof room.records), ssize_t(sizeof(input_event))) << strerror(errno);
    expect_same(room.records[0], sent[2]);
    for (unsigned char byte : room.guard)
        EXPECT_EQ(byte, 0xa5);
    close(device);
    close(fd);
}
