// Stand-in for a Linux framebuffer device, preloaded into the browser.
//
// ZYN_FB_SIM names a description file, one "key value" a line:
//   device PATH        the path answered as the framebuffer device
//   memory PATH        file that holds the device memory; made at least
//                      smem_len bytes long at open, never truncated, so a
//                      test can fill it beforehand and read it afterwards
//   xres N, yres N     visible resolution
//   xres_virtual N, yres_virtual N   virtual resolution (default: visible)
//   bpp N              bits per pixel (default 32)
//   line_length N      bytes a row (default xres_virtual x bpp / 8)
//   smem_len N         device memory size (default line_length x yres_virtual)
//   xoffset N, yoffset N   pan offsets (default 0)
// The file is read again at every request, so a test can pan the display
// (or change anything else) while the program runs: write a new file and
// rename it over the old one.
//
// The device memory is mapped with an inaccessible page right after it, so
// a write past the mapping ends the program instead of passing unseen (with
// smem_len a multiple of the page size; otherwise the rest of the last page
// takes such writes and drops them).

#include "entry-points.h"
#include "ioctl-variants.h"
#include "next-symbol.h"
#include "open-variants.h"
#include "real-file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct description {
    std::string device, memory;
    uint32_t xres = 0, yres = 0, xres_virtual = 0, yres_virtual = 0;
    uint32_t bpp = 32, line_length = 0, smem_len = 0, xoffset = 0, yoffset = 0;
};

std::mutex lock;
std::set<int> device_fds;

bool read_description(description &d)
{
    const char *path = getenv("ZYN_FB_SIM");
    if (!path)
        return false;
    std::string text;
    if (!read_real_file(path, text))
        return false;

    bool has_xv = false, has_yv = false, has_line = false, has_smem = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        char key[64], value[4096];
        if (sscanf(line.c_str(), "%63s %4095s", key, value) != 2 || key[0] == '#')
            continue;
        std::string k = key;
        uint32_t n = static_cast<uint32_t>(strtoul(value, nullptr, 0));
        if (k == "device")
            d.device = value;
        else if (k == "memory")
            d.memory = value;
        else if (k == "xres")
            d.xres = n;
        else if (k == "yres")
            d.yres = n;
        else if (k == "xres_virtual")
            d.xres_virtual = n, has_xv = true;
        else if (k == "yres_virtual")
            d.yres_virtual = n, has_yv = true;
        else if (k == "bpp")
            d.bpp = n;
        else if (k == "line_length")
            d.line_length = n, has_line = true;
        else if (k == "smem_len")
            d.smem_len = n, has_smem = true;
        else if (k == "xoffset")
            d.xoffset = n;
        else if (k == "yoffset")
            d.yoffset = n;
    }
    if (!has_xv)
        d.xres_virtual = d.xres;
    if (!has_yv)
        d.yres_virtual = d.yres;
    if (!has_line)
        d.line_length = d.xres_virtual * d.bpp / 8;
    if (!has_smem)
        d.smem_len = d.line_length * d.yres_virtual;
    return !d.device.empty();
}

// The device path is read once (a process that cannot read the description,
// such as the engine's sandboxed web process, answers no path); the rest of
// the description at every use.
bool is_device(const char *path, description &d)
{
    static std::string device;
    static bool known;
    if (!path || !getenv("ZYN_FB_SIM"))
        return false;
    {
        std::lock_guard<std::mutex> g(lock);
        if (known && device != path)
            return false;
    }
    bool read = read_description(d);
    std::lock_guard<std::mutex> g(lock);
    device = read ? d.device : std::string();
    known = true;
    return read && device == path;
}

int open_device(const description &d, int flags, open_fn real_open)
{
    if (d.memory.empty()) {
        errno = ENODEV;
        return -1;
    }
    int fd = real_open(d.memory.c_str(), (flags & O_CLOEXEC) | O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size >= 0 && static_cast<uint64_t>(size) < d.smem_len && ftruncate(fd, d.smem_len) < 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    std::lock_guard<std::mutex> g(lock);
    device_fds.insert(fd);
    return fd;
}

bool is_device_fd(int fd)
{
    std::lock_guard<std::mutex> g(lock);
    return device_fds.count(fd) != 0;
}

int answer_ioctl(unsigned long request, void *arg)
{
    description d;
    if (!read_description(d)) {
        errno = EIO;
        return -1;
    }
    if (request == FBIOGET_VSCREENINFO) {
        fb_var_screeninfo var{};
        var.xres = d.xres;
        var.yres = d.yres;
        var.xres_virtual = d.xres_virtual;
        var.yres_virtual = d.yres_virtual;
        var.xoffset = d.xoffset;
        var.yoffset = d.yoffset;
        var.bits_per_pixel = d.bpp;
        if (d.bpp == 32) {
            var.blue = { 0, 8, 0 };
            var.green = { 8, 8, 0 };
            var.red = { 16, 8, 0 };
            var.transp = { 24, 8, 0 };
        } else if (d.bpp == 16) {
            var.blue = { 0, 5, 0 };
            var.green = { 5, 6, 0 };
            var.red = { 11, 5, 0 };
        }
        memcpy(arg, &var, sizeof var);
        return 0;
    }
    if (request == FBIOGET_FSCREENINFO) {
        fb_fix_screeninfo fix{};
        strncpy(fix.id, "zyn-sim-fb", sizeof fix.id - 1);
        fix.smem_len = d.smem_len;
        fix.type = FB_TYPE_PACKED_PIXELS;
        fix.visual = FB_VISUAL_TRUECOLOR;
        fix.line_length = d.line_length;
        memcpy(arg, &fix, sizeof fix);
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

void *map_device(size_t length, int prot, int fd, off64_t offset)
{
    long page = sysconf(_SC_PAGESIZE);
    size_t rounded = (length + page - 1) / page * page;
    static void *(*real)(void *, size_t, int, int, int, off64_t);
    auto real_mmap = next_symbol(real, "mmap64");
    void *area = real_mmap(nullptr, rounded + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return MAP_FAILED;
    void *mapped = real_mmap(area, length, prot, MAP_SHARED | MAP_FIXED, fd, offset);
    if (mapped == MAP_FAILED) {
        int e = errno;
        munmap(area, rounded + page);
        errno = e;
    }
    return mapped;
}

int open_any(const char *path, int flags, mode_t mode, open_fn real)
{
    description d;
    if (is_device(path, d))
        return open_device(d, flags, real);
    return real(path, flags, mode);
}

int ioctl_any(int fd, unsigned long request, void *arg, ioctl_fn real)
{
    if (is_device_fd(fd))
        return answer_ioctl(request, arg);
    return real(fd, request, arg);
}

template <typename Offset>
void *mmap_any(void *address, size_t length, int prot, int flags, int fd, Offset offset,
               void *(*real)(void *, size_t, int, int, int, Offset))
{
    if (fd >= 0 && !address && (flags & MAP_SHARED) && length > 0 && is_device_fd(fd))
        return map_device(length, prot, fd, offset);
    return real(address, length, prot, flags, fd, offset);
}

} // namespace

extern "C" {

void *mmap_classic(void *address, size_t length, int prot, int flags, int fd, __off_t offset) __asm__("mmap");
void *mmap_large(void *address, size_t length, int prot, int flags, int fd, off64_t offset) __asm__("mmap64");

void *mmap_classic(void *address, size_t length, int prot, int flags, int fd, __off_t offset)
{
    static void *(*real)(void *, size_t, int, int, int, __off_t);
    return mmap_any(address, length, prot, flags, fd, offset, next_symbol(real, "mmap"));
}

void *mmap_large(void *address, size_t length, int prot, int flags, int fd, off64_t offset)
{
    static void *(*real)(void *, size_t, int, int, int, off64_t);
    return mmap_any(address, length, prot, flags, fd, offset, next_symbol(real, "mmap64"));
}

int close(int fd)
{
    {
        std::lock_guard<std::mutex> g(lock);
        device_fds.erase(fd);
    }
    static int (*real)(int);
    return next_symbol(real, "close")(fd);
}

} // extern "C"
