// Key latency: how long after a remote-control key press the page's frames
// come. One measurement at a time.
#pragma once

#include <glib.h>

struct nav_key_timing {
    gint64 pressed_at;     // monotonic microseconds of the press; 0 when idle
    gint64 first_frame_at; // first frame after the press; 0 when none yet
    gint64 last_frame_at;  // latest frame after the press; 0 when none yet
    guint frame_count;
    guint tick_timer;      // source id of the measurement's timer; 0 when none
    bool border_reported;
};

// For every frame the view accepts, after it reached the screen: the first
// frame of a measurement sends "TIMP tasta-cadru %d".
void note_key_frame();

// A key press being passed on: a new measurement starts (the 50 ms timer
// runs while none is running yet).
void start_key_timing();
// The focus border changed: the first change of a measurement sends
// "TIMP tasta-chenar %d".
void note_key_border();
// Every 50 ms while measuring: ends the measurement when the frames stopped.
gboolean key_timing_tick(gpointer);

// The clock the measurement reads (monotonic microseconds). Replaceable so
// that tests can set the time; nullptr restores the real one.
void key_timing_set_clock(gint64 (*now)());

// No measurement and no timer.
void key_timing_reset();
// For tests: the measurement as it is.
const nav_key_timing &key_timing_state();
