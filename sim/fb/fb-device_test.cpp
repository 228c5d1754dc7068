// The framebuffer stand-in through each of the C library's names a program
// may reach for open, ioctl and mmap: each answers the device the same way,
// and passes other files to the C library's function of its own name.

#include "entry-points.h"
#include "loaded-stand-in.h"
#include "test-device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t xres = 64, yres = 32, smem_len = xres * yres * 4;

const TestDevice &device()
{
    static TestDevice d("xres " + std::to_string(xres) + "\nyres " + std::to_string(yres) + "\n");
    return d;
}

// Loaded once the description is in place.
const LoadedStandIn &fb()
{
    // Called only for its effect: building the device writes the description and sets ZYN_FB_SIM,
    // which has to happen before the next line loads the library.
    device();
    static LoadedStandIn stand_in(SIM_LIBRARY);
    return stand_in;
}

struct MmapName {
    const char *name;
    std::function<void *(size_t, int, int, long)> map;   // length, flags, fd, offset
};

// The two names differ in their offset type, so each pointer is fetched with its own signature and
// wrapped to give the tests one common call.
std::vector<MmapName> mmap_names()
{
    using classic_fn = void *(*)(void *, size_t, int, int, int, __off_t);
    using large_fn = void *(*)(void *, size_t, int, int, int, off64_t);
    auto classic = fb().entry<classic_fn>("mmap");
    auto large = fb().entry<large_fn>("mmap64");
    return {
        { "mmap", [=](size_t n, int flags, int fd,
                      long at) { return classic(nullptr, n, PROT_READ | PROT_WRITE, flags, fd, at); } },
        { "mmap64", [=](size_t n, int flags, int fd,
                        long at) { return large(nullptr, n, PROT_READ | PROT_WRITE, flags, fd, at); } },
    };
}

} // namespace

TEST(FbDeviceNames, EveryOpenAndIoctlNameAnswersTheDevice)
{
    for (const LoadedStandIn::Open &o : fb().opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(device().path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (const LoadedStandIn::Ioctl &i : fb().ioctls()) {
            SCOPED_TRACE(i.name);
            fb_fix_screeninfo fix{};
            ASSERT_EQ(i.ioctl(fd, FBIOGET_FSCREENINFO, &fix), 0) << strerror(errno);
            EXPECT_STREQ(fix.id, "zyn-sim-fb");
            EXPECT_EQ(fix.smem_len, smem_len);
            fb_var_screeninfo var{};
            ASSERT_EQ(i.ioctl(fd, FBIOGET_VSCREENINFO, &var), 0) << strerror(errno);
            EXPECT_EQ(var.xres, xres);
            EXPECT_EQ(var.yres_virtual, yres);
        }
        fb().close(fd);
    }
}

TEST(FbDeviceNames, OtherFilesAndDescriptorsGoToTheCLibrary)
{
    for (const LoadedStandIn::Open &o : fb().opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(device().other.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << strerror(errno);
        char first = 0;
        EXPECT_EQ(read(fd, &first, 1), 1);
        EXPECT_EQ(first, 'a');
        for (const LoadedStandIn::Ioctl &i : fb().ioctls()) {
            SCOPED_TRACE(i.name);
            int waiting = -1;
            EXPECT_EQ(i.ioctl(fd, FIONREAD, &waiting), 0) << strerror(errno);
            // One byte was read above, so with pages of 4096 bytes 8191 are left.
            EXPECT_EQ(waiting, 2 * TestDevice::page() - 1);
        }
        fb().close(fd);
    }
}

TEST(FbDeviceNames, BothMmapNamesMapTheDeviceAndPassOtherFilesWithTheirOffset)
{
    int fd = fb().opens()[0].open(device().path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);
    int other = open(device().other.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    char mark = 1;
    for (const MmapName &m : mmap_names()) {
        SCOPED_TRACE(m.name);
        auto *pixels = static_cast<char *>(m.map(smem_len, MAP_SHARED, fd, 0));
        ASSERT_NE(pixels, MAP_FAILED) << strerror(errno);
        pixels[smem_len - 1] = mark;
        char stored = 0;
        int memory = open(device().memory.c_str(), O_RDONLY);
        EXPECT_EQ(pread(memory, &stored, 1, smem_len - 1), 1);
        // The mark goes up for each name, 1 and then 2, so a byte left by the first mapping cannot
        // pass for the second one's write.
        EXPECT_EQ(stored, mark++);
        close(memory);
        munmap(pixels, smem_len);

        // A dropped offset would show the first page's 'a'. The mapping has to be private: it asks
        // for write access, which a shared mapping of a read-only descriptor is refused.
        auto *second = static_cast<char *>(m.map(TestDevice::page(), MAP_PRIVATE, other, TestDevice::page()));
        ASSERT_NE(second, MAP_FAILED) << strerror(errno);
        EXPECT_EQ(second[0], 'b');
        munmap(second, TestDevice::page());
    }
    close(other);
    fb().close(fd);
}
