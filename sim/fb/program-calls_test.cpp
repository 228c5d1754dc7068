// The framebuffer stand-in as the browser reaches it: this test is linked
// to the stand-in, which so comes before the C library, and its own open,
// ioctl and mmap go to the names the C library's headers bind them to. The
// screen-info records are the kernel headers' as this tree lays them out:
// the stand-in fills every field the browser reads, and nothing beyond them.

#include "test-device.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr unsigned char pattern = 0xa5;

// A record with room after it, all of it holding the pattern.
template <typename Record>
struct Guarded {
    Record record;
    unsigned char guard[64];

    Guarded() { memset(static_cast<void *>(this), pattern, sizeof *this); }

    bool guard_intact() const
    {
        for (unsigned char byte : guard)
            if (byte != pattern)
                return false;
        return true;
    }
};

void expect_bitfield(const fb_bitfield &got, uint32_t offset, uint32_t length)
{
    EXPECT_EQ(got.offset, offset);
    EXPECT_EQ(got.length, length);
    EXPECT_EQ(got.msb_right, 0u);
}

} // namespace

TEST(ProgramCalls, ScreenInfoRecordsAndTheMappedMemory)
{
    // Panned into a virtual screen twice as tall.
    TestDevice device("xres 64\nyres 32\nyres_virtual 64\nyoffset 32\n");
    int fd = open(device.path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);

    Guarded<fb_var_screeninfo> var;
    ASSERT_EQ(ioctl(fd, FBIOGET_VSCREENINFO, &var.record), 0) << strerror(errno);
    EXPECT_EQ(var.record.xres, 64u);
    EXPECT_EQ(var.record.yres, 32u);
    EXPECT_EQ(var.record.xres_virtual, 64u);
    EXPECT_EQ(var.record.yres_virtual, 64u);
    EXPECT_EQ(var.record.xoffset, 0u);
    EXPECT_EQ(var.record.yoffset, 32u);
    EXPECT_EQ(var.record.bits_per_pixel, 32u);
    expect_bitfield(var.record.blue, 0, 8);
    expect_bitfield(var.record.green, 8, 8);
    expect_bitfield(var.record.red, 16, 8);
    expect_bitfield(var.record.transp, 24, 8);
    EXPECT_TRUE(var.guard_intact());

    Guarded<fb_fix_screeninfo> fix;
    ASSERT_EQ(ioctl(fd, FBIOGET_FSCREENINFO, &fix.record), 0) << strerror(errno);
    EXPECT_STREQ(fix.record.id, "zyn-sim-fb");
    EXPECT_EQ(fix.record.smem_len, 64u * 64 * 4);
    EXPECT_EQ(fix.record.type, uint32_t(FB_TYPE_PACKED_PIXELS));
    EXPECT_EQ(fix.record.visual, uint32_t(FB_VISUAL_TRUECOLOR));
    EXPECT_EQ(fix.record.line_length, 64u * 4);
    EXPECT_TRUE(fix.guard_intact());

    // The last pixel of the visible screen, through the mapping into the
    // device memory.
    size_t length = fix.record.smem_len;
    auto *pixels = static_cast<uint32_t *>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(pixels, MAP_FAILED) << strerror(errno);
    size_t last = length / sizeof *pixels - 1;
    pixels[last] = 0x11223344;
    munmap(pixels, length);
    int memory = open(device.memory.c_str(), O_RDONLY);
    uint32_t stored = 0;
    EXPECT_EQ(pread(memory, &stored, sizeof stored, off_t(last * sizeof stored)), ssize_t(sizeof stored));
    EXPECT_EQ(stored, 0x11223344u);
    close(memory);
    close(fd);
}
