// Page lifecycle reports: the web view's load and progress signals, the
// first page of the run, and the hook called after each frame is shown.
#pragma once

#include <wpe/webkit.h>

struct nav_page_lifecycle {
    int progress_percent = -1; // last reported; -1 again at each load start
    bool committed;
    gint64 commit_time;        // monotonic microseconds of the last commit
    int frames_since_commit;
    int frames_total;          // whole run, never reset
    bool first_frame_reported;
    bool load_finished;        // some load of the run has finished
    bool first_page_reported;
    guint early_page_timer;    // 3000 ms after each commit; 0 when none
    guint no_frame_timer;      // 15 s, accelerated drawing only; 0 when none
};

// Read-only, for tests.
const nav_page_lifecycle &page_lifecycle_state();

// Tests: both timers removed and every value as at start-up.
void page_lifecycle_reset();

// After each frame has been reported rendered to the engine.
void on_frame_shown();

// The first page of the run shows: reported once, and the screenshot of
// option captura is scheduled.
void report_first_page();

// Declares the first page before its load has finished once it has frames
// and is half loaded or 3 seconds old (not in HbbTV mode, nor with an
// allow-list).
void check_early_first_page();

// The early page timer, 3000 ms after each commit: forgets its id and
// checks the early first page once.
gboolean on_early_page_timer(gpointer);

// The class of a failed load for "EROARE-INCARCARE %s"; nullptr for a
// cancelled load or one interrupted by a policy change, which stay silent.
const char *load_failure_class(const GError *error);

void on_load_changed(WebKitWebView *web_view, WebKitLoadEvent event, gpointer);
gboolean on_load_failed(WebKitWebView *web_view, WebKitLoadEvent event, gchar *uri, GError *error,
                        gpointer);
void on_load_progress(GObject *web_view, GParamSpec *, gpointer);
// The view's estimated load progress, 0 to 1: "PROGRES %d" when worth a line.
void report_load_progress(double progress);

// The clock the page lifecycle reads. Replaceable so that tests can set the
// time; nullptr restores the monotonic clock.
struct page_lifecycle_io {
    gint64 (*now)(); // monotonic microseconds
};
void page_lifecycle_set_io(const page_lifecycle_io *io);
