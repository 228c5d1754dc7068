/*
 * Measures how long after a key-down the first frame, the border and the last frame come, and
 * reports it to the host in milliseconds. start_key_timing opens a measurement, the note functions
 * add to it, and a 50 ms tick closes it. They share one record, in which a pressed_at of 0 means
 * that nothing is being measured, so frames and borders are then ignored.
 */
#include "input/key-timing.h"

#include "host/host-messages.h"

static nav_key_timing key_timing;
static gint64 (*now_us)() = g_get_monotonic_time;

void key_timing_set_clock(gint64 (*now)())
{
    now_us = now ? now : g_get_monotonic_time;
}

// A measurement ends when no frame came for this long, or at the latest
// this long after the press.
static constexpr gint64 quiet_us = 300 * 1000, longest_us = 3 * G_USEC_PER_SEC;

static int ms_between(gint64 from, gint64 to)
{
    return static_cast<int>((to - from) / 1000);
}

void start_key_timing()
{
    key_timing.pressed_at = now_us();
    key_timing.first_frame_at = key_timing.last_frame_at = 0;
    key_timing.frame_count = 0;
    key_timing.border_reported = false;
    // A timer still running serves the new press too; a second one would overwrite the id that
    // key_timing_reset needs.
    if (!key_timing.tick_timer)
        key_timing.tick_timer = g_timeout_add(50, key_timing_tick, nullptr);
}

void note_key_frame()
{
    if (key_timing.pressed_at == 0)
        return;
    gint64 now = now_us();
    if (key_timing.first_frame_at == 0) {
        key_timing.first_frame_at = now;
        send_to_hostf("TIMP tasta-cadru %d", ms_between(key_timing.pressed_at, now));
    }
    key_timing.last_frame_at = now;
    key_timing.frame_count++;
}

void note_key_border()
{
    if (key_timing.pressed_at == 0 || key_timing.border_reported)
        return;
    key_timing.border_reported = true;
    send_to_hostf("TIMP tasta-chenar %d", ms_between(key_timing.pressed_at, now_us()));
}

gboolean key_timing_tick(gpointer)
{
    gint64 now = now_us();
    if (key_timing.pressed_at != 0) {
        gint64 reference =
            key_timing.last_frame_at ? key_timing.last_frame_at : key_timing.pressed_at;
        // Both limits must hold to go on: with frames still coming at 2950 ms, the tick at 3000 ms
        // ends it all the same.
        if (now - reference < quiet_us && now - key_timing.pressed_at < longest_us)
            return G_SOURCE_CONTINUE;
        if (key_timing.frame_count)
            send_to_hostf("TIMP tasta-gata %d %u",
                          ms_between(key_timing.pressed_at, key_timing.last_frame_at),
                          key_timing.frame_count);
        else
            send_to_host("TIMP tasta-fara-cadru");
        key_timing.pressed_at = 0;
    }
    // The source goes away with this return; a stale id would keep the next press from starting a
    // timer.
    key_timing.tick_timer = 0;
    return G_SOURCE_REMOVE;
}

void key_timing_reset()
{
    if (key_timing.tick_timer)
        g_source_remove(key_timing.tick_timer);
    key_timing = {};
}

const nav_key_timing &key_timing_state()
{
    return key_timing;
}
