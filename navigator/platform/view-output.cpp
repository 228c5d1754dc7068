/*
 * Carries a frame from the engine's buffer to the page buffer and from there to the visible
 * screen. For each buffer the view calls the copy first and the overlay step second, since the
 * copy may overwrite overlays; the report to the lifecycle follows later, from the view's timer.
 */
#include "platform/view-output.h"

#include "compositor/overlays.h"
#include "host/host-messages.h"
#include "input/key-timing.h"
#include "run-state.h"
#include "screen/screen.h"
#include "web/page-lifecycle.h"

#include <cstdlib>

// Damage lines left to write in this process; -1 until the first frame.
static int zone_log_budget = -1;

// Gives 40000 or, truncated, 16666. The settings are read on every call, so a change counts from
// the next frame paced.
gint64 view_frame_interval()
{
    int rate = run.cpu_drawing && !options.hbbtv ? 25 : 60;
    return 1000000 / rate;
}

static void log_damage(const WPERectangle *rects, guint count, int width, int height)
{
    // The environment is read once. The budget counts rectangles, not frames: one frame with 20 of
    // them uses it up.
    if (zone_log_budget < 0)
        zone_log_budget = getenv("ZYN_NAV_ZONE") ? 20 : 0;
    for (guint i = 0; i < count && zone_log_budget > 0; i++, zone_log_budget--)
        write_stderr_line("ZYN-NAV ZONA %d,%d %dx%d in tampon %dx%d\n", rects[i].x, rects[i].y,
                          rects[i].width, rects[i].height, width, height);
}

static void show_frame(const nav_frame &frame, const WPERectangle *damage, guint count)
{
    nav_rect stack_rects[16];
    // Up to 16 rectangles stay on the stack; more go to the heap and are freed below.
    nav_rect *rects = count <= 16 ? stack_rects : g_new(nav_rect, count);
    for (guint i = 0; i < count; i++)
        rects[i] = { damage[i].x, damage[i].y, damage[i].width, damage[i].height };
    int n = static_cast<int>(MIN(count, static_cast<guint>(G_MAXINT)));
    bool full = false;
    // The page buffer decides what to copy: nothing, the damage, or the whole frame when it sets
    // full, as for the first frame.
    if (update_page_buffer(frame, rects, n, &full)) {
        if (full) {
            nav_rect whole = { 0, 0, frame.width, frame.height };
            copy_page_to_screen(&whole, 1);
        } else {
            copy_page_to_screen(rects, n);
        }
    }
    if (rects != stack_rects)
        g_free(rects);
}

void view_show_frame(WPEBufferSHM *buffer, const WPERectangle *damage, guint n_damage)
{
    GBytes *bytes = wpe_buffer_shm_get_data(buffer);
    gsize size = 0;
    nav_frame frame = {};
    // The pixels are borrowed from the buffer and used only during this call. Without bytes, data
    // stays null and size 0 for the check below.
    frame.data = bytes ? static_cast<const uint8_t *>(g_bytes_get_data(bytes, &size)) : nullptr;
    frame.size = size;
    frame.width = wpe_buffer_get_width(WPE_BUFFER(buffer));
    frame.height = wpe_buffer_get_height(WPE_BUFFER(buffer));
    frame.stride = wpe_buffer_shm_get_stride(buffer);
    if (!frame_is_usable(frame))
        return;
    log_damage(damage, n_damage, frame.width, frame.height);
    show_frame(frame, damage, n_damage);
}

void view_frame_taken()
{
    // Noted before the overlays are drawn, so their drawing time is not in the key timing.
    note_key_frame();
    draw_overlays_if_allowed(false);
}

void view_frame_reported()
{
    on_frame_shown();
}
