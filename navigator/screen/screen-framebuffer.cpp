// Opening and mapping the framebuffer device, and following its pan offsets.
#include "host/host-messages.h"
#include "run-state.h"
#include "screen/screen.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

static void apply_margins()
{
    int64_t mx = options.margine_x, my = options.margine_y;
    if (options.hbbtv || mx < 1 || my < 0 || 2 * mx >= screen.width || 2 * my >= screen.height)
        return;
    screen.width -= static_cast<int>(2 * mx);
    screen.height -= static_cast<int>(2 * my);
    size_t offset =
        static_cast<size_t>(my) * static_cast<size_t>(screen.stride) + static_cast<size_t>(mx) * 4;
    screen.pixels += offset;
    screen.size -= offset;
    send_to_hostf("MARGINI %d %d", options.margine_x, options.margine_y);
}

bool open_framebuffer()
{
    if (!options.fb)
        return true;
    unique_fd fd(open(options.fb, O_RDWR | O_CLOEXEC));
    if (!fd.is_valid()) {
        write_stderr_line("ZYN-NAV EROARE fb-deschidere %d\n", errno);
        return false;
    }
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(fd.get(), FBIOGET_VSCREENINFO, &var) < 0
        || ioctl(fd.get(), FBIOGET_FSCREENINFO, &fix) < 0) {
        write_stderr_line("ZYN-NAV EROARE fb-ioctl %d\n", errno);
        return false;
    }
    if (var.bits_per_pixel != 32) {
        write_stderr_line("ZYN-NAV EROARE fb-bpp %u\n", var.bits_per_pixel);
        return false;
    }
    void *mapping = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mapping == MAP_FAILED) {
        write_stderr_line("ZYN-NAV EROARE fb-mmap %d\n", errno);
        return false;
    }
    screen.fb_fd = std::move(fd);
    screen.fb_in_use = true;
    screen.fb_mapping = mapping;
    screen.fb_mapping_length = fix.smem_len;
    screen.pixels = static_cast<uint8_t *>(mapping);
    screen.size = fix.smem_len;
    nav_fb_geometry geometry =
        clip_framebuffer_geometry(var.xres, var.yres, fix.line_length, fix.smem_len);
    screen.width = geometry.width;
    screen.height = geometry.height;
    screen.stride = geometry.stride;
    apply_margins();
    return true;
}

uint8_t *visible_page()
{
    if (!screen.fb_in_use)
        return screen.pixels;
    // Asked every time: another program may have panned the display.
    fb_var_screeninfo var{};
    if (ioctl(screen.fb_fd.get(), FBIOGET_VSCREENINFO, &var) < 0)
        return screen.pixels;
    return screen.pixels + pan_offset(var.xoffset, var.yoffset);
}
