/*
 * Turns the visible page into a Netpbm file and tells the host how it went. A capture is asked for
 * directly or comes from a one-shot GLib timer; both go through capture_screen_for_host, which
 * reads the global screen, and end in write_screenshot_pixels, which opens, fills and closes the
 * file. The only state kept here is the timer's id.
 */
#include "screen/screenshot.h"

#include "file-io.h"
#include "host/host-messages.h"
#include "run-state.h"
#include "screen/screen.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static nav_screenshot_state state;

const nav_screenshot_state &screenshot_state()
{
    return state;
}

void screenshot_reset()
{
    g_clear_handle_id(&state.capture_timer, g_source_remove);
}

static bool is_pam_path(const char *path)
{
    size_t length = strlen(path);
    // The length test keeps the pointer from landing before the start of a short path. The match
    // is case-sensitive.
    return length >= 4 && memcmp(path + length - 4, ".pam", 4) == 0;
}

static bool write_picture(int fd, bool pam, const uint8_t *pixels, int width, int height,
                          int stride)
{
    g_autofree char *header = pam ? g_strdup_printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\n"
                                                    "TUPLTYPE RGB_ALPHA\nENDHDR\n",
                                                    width, height)
                                  : g_strdup_printf("P6\n%d %d\n255\n", width, height);
    if (!write_all(fd, header, strlen(header)))
        return false;

    size_t depth = pam ? 4 : 3;
    size_t row_length = static_cast<size_t>(width) * depth;
    // g_malloc(0) returns null, so a zero width still asks for one byte.
    g_autofree uint8_t *row = static_cast<uint8_t *>(g_malloc(row_length ? row_length : 1));
    for (int y = 0; y < height; y++) {
        const uint8_t *in = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t *out = row;
        for (int x = 0; x < width; x++, in += 4, out += depth) {
            // B,G,R,A bytes 1,2,3,4 become 3,2,1 in a PPM and 3,2,1,4 in a PAM.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (pam)
                out[3] = in[3];
        }
        if (!write_all(fd, row, row_length))
            return false;
    }
    return true;
}

bool write_screenshot_pixels(const char *path, const uint8_t *pixels, int width, int height,
                             int stride)
{
    // The browser runs as root and the path often lies in /tmp.
    unique_fd fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd.is_valid())
        return false;
    bool written = write_picture(fd.get(), is_pam_path(path), pixels, width, height, stride);
    // Closed by hand because the destructor would drop a close error, which must count as a failed
    // write.
    if (fd.reset() != 0)
        written = false;
    if (!written)
        unlink(path);
    return written;
}

static bool write_screenshot(const char *path)
{
    return write_screenshot_pixels(path, visible_page(), screen.width, screen.height,
                                   screen.stride);
}

void capture_screen_for_host(const char *path)
{
    // No framebuffer and no frame copied to the canvas yet: nothing to write.
    if (!screen.pixels || !write_screenshot(path)) {
        send_to_host("EROARE captura");
        return;
    }
    send_to_host("CAPTURA scrisa");
}

static gboolean on_capture_timer(gpointer)
{
    // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; screenshot_reset
    // would otherwise remove a source that is gone.
    state.capture_timer = 0;
    if (options.captura)
        capture_screen_for_host(options.captura);
    return G_SOURCE_REMOVE;
}

void schedule_first_page_capture()
{
    if (!options.captura || state.capture_timer)
        return;
    // A negative delay would wrap to a huge unsigned one, so it counts as 0.
    guint delay = options.captura_dupa_ms > 0 ? static_cast<guint>(options.captura_dupa_ms) : 0;
    state.capture_timer = g_timeout_add(delay, on_capture_timer, nullptr);
}
