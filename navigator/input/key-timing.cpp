#include "input/key-timing.h"

#include "host/host-messages.h"

nav_key_timing key_timing;

void note_key_frame()
{
    if (key_timing.pressed_at == 0)
        return;
    gint64 now = g_get_monotonic_time();
    if (key_timing.first_frame_at == 0) {
        key_timing.first_frame_at = now;
        send_to_hostf("TIMP tasta-cadru %d",
                      static_cast<int>((now - key_timing.pressed_at) / 1000));
    }
    key_timing.last_frame_at = now;
    key_timing.frame_count++;
}

void start_key_timing()
{
    // Not built yet: no measurement starts, so none ends.
}

void note_key_border()
{
    // Not built yet: the border is not tracked.
}

gboolean key_timing_tick(gpointer)
{
    // Not built yet: never started.
    key_timing.tick_timer = 0;
    return G_SOURCE_REMOVE;
}
