/*
 * Follows the web view's load signals and the shown frames, and tells the host how the page is
 * coming along. Commits, frames, progress and two timers all update one state, from which the
 * run's first page is declared once: early, when a load finishes after frames have come, or at the
 * first frame after that. If a load finishes with no frame in the whole run, a timer may ask for a
 * restart with processor drawing. A commit also opens the key gate and resets the border target,
 * zoom and field kind.
 */
#include "web/page-lifecycle.h"

#include <cstdlib>

#include "compositor/overlays.h"
#include "host/host-messages.h"
#include "run-state.h"
#include "screen/screenshot.h"
#include "web/focused-field.h"
#include "web/key-gate.h"
#include "web/page-zoom.h"

static nav_page_lifecycle page_lifecycle;

const nav_page_lifecycle &page_lifecycle_state()
{
    return page_lifecycle;
}

void page_lifecycle_reset()
{
    // The timers go before the state is cleared; otherwise their ids would be lost and they would
    // still fire.
    g_clear_handle_id(&page_lifecycle.early_page_timer, g_source_remove);
    g_clear_handle_id(&page_lifecycle.no_frame_timer, g_source_remove);
    page_lifecycle = {};
}

static const page_lifecycle_io real_io = {
    .now = g_get_monotonic_time,
};
static const page_lifecycle_io *io = &real_io;

void page_lifecycle_set_io(const page_lifecycle_io *replacement)
{
    io = replacement ? replacement : &real_io;
}

static constexpr guint early_page_ms = 3000;
static constexpr gint64 early_page_us = 3000000;
static constexpr int early_page_progress = 50;
static constexpr guint no_frame_ms = 15000;

// Tests only: "ZYN_NAV_FARA_CADRE_MS" shortens the wait for a first frame so
// that the fall-back can be seen without waiting 15 seconds. Read only when
// set; the receiver's host never sets it.
static guint no_frame_wait_ms()
{
    const char *value = g_getenv("ZYN_NAV_FARA_CADRE_MS");
    if (!value)
        return no_frame_ms;
    char *end;
    unsigned long ms = strtoul(value, &end, 10);
    // Only a whole number from 1 to 15000 counts: "200" gives 200 ms, while "", "200x", "0" and
    // "20000" all give 15000.
    return (*value && !*end && ms > 0 && ms <= no_frame_ms) ? static_cast<guint>(ms) : no_frame_ms;
}

static bool early_rule_allowed()
{
    return !options.hbbtv && !(options.numai_gazda && *options.numai_gazda);
}

void check_early_first_page()
{
    nav_page_lifecycle &p = page_lifecycle;
    if (!p.committed || p.frames_since_commit <= 0 || p.load_finished || p.first_page_reported
        || !early_rule_allowed())
        return;
    gint64 elapsed = io->now() - p.commit_time;
    if (elapsed < 0)
        return;
    // Either condition is enough: at 45 percent a page waits at 2999 ms and passes at 3000 ms,
    // while at 50 percent it passes at once.
    if (p.progress_percent >= early_page_progress || elapsed >= early_page_us) {
        send_to_hostf("PRIMA-PAGINA-DEVREME %d %d", static_cast<int>(elapsed / 1000),
                      p.progress_percent);
        report_first_page();
    }
}

// The 15-second timer armed when a load finished before any frame came.
static gboolean on_no_frame_timeout(gpointer)
{
    // Returning G_SOURCE_REMOVE ends the source, so the id is forgotten first; removing it later
    // would name a source that is gone.
    page_lifecycle.no_frame_timer = 0;
    if (page_lifecycle.frames_total == 0 && !run.cpu_drawing)
        request_cpu_restart("fara-cadre");
    return G_SOURCE_REMOVE;
}

gboolean on_early_page_timer(gpointer)
{
    page_lifecycle.early_page_timer = 0;
    check_early_first_page();
    return G_SOURCE_REMOVE;
}

void report_first_page()
{
    nav_page_lifecycle &p = page_lifecycle;
    if (p.first_page_reported)
        return;
    p.first_page_reported = true;
    if (p.no_frame_timer)
        g_clear_handle_id(&p.no_frame_timer, g_source_remove);
    send_to_host("PRIMA-PAGINA");
    schedule_first_page_capture();
}

void on_frame_shown()
{
    nav_page_lifecycle &p = page_lifecycle;
    p.frames_total++;
    // Stays true after the run's first finished load, so later loads never reach the early rule
    // from here.
    if (p.load_finished) {
        report_first_page();
        return;
    }
    // Between a load's start and its commit, frames still show the old document; they count for
    // the run but not for the new page.
    if (!p.committed)
        return;
    p.frames_since_commit++;
    if (!p.first_frame_reported) {
        p.first_frame_reported = true;
        send_to_hostf("PRIMUL-CADRU %d %d", static_cast<int>((io->now() - p.commit_time) / 1000),
                      p.progress_percent);
    }
    check_early_first_page();
}

static void on_load_committed()
{
    nav_page_lifecycle &p = page_lifecycle;
    p.committed = true;
    // The new document cannot acknowledge a key sent to the old one, so the gate would otherwise
    // hold back repeats until its timeout.
    open_key_gate();
    p.commit_time = io->now();
    p.frames_since_commit = 0;
    // A timer left from an earlier commit would check too soon, as the wait counts from the latest
    // one.
    if (p.early_page_timer)
        g_source_remove(p.early_page_timer);
    p.early_page_timer = g_timeout_add(early_page_ms, on_early_page_timer, nullptr);
    clear_border_target();
    apply_site_zoom_at_commit();
    reset_field_kind();
}

static void on_load_finished()
{
    nav_page_lifecycle &p = page_lifecycle;
    send_to_host("INCARCAT");
    p.load_finished = true;
    // Tests the whole run's frames, not those since the commit: once anything has been drawn,
    // there is no need for the fall-back.
    if (p.frames_total > 0)
        report_first_page();
    else if (!run.cpu_drawing && !p.no_frame_timer)
        p.no_frame_timer = g_timeout_add(no_frame_wait_ms(), on_no_frame_timeout, nullptr);
    start_auto_fit();
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer)
{
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        page_lifecycle.progress_percent = -1;
        page_lifecycle.committed = false;
        send_to_host("INCARCARE");
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED:
        on_load_committed();
        break;
    case WEBKIT_LOAD_FINISHED:
        on_load_finished();
        break;
    }
}

void on_load_progress(GObject *web_view, GParamSpec *, gpointer)
{
    report_load_progress(webkit_web_view_get_estimated_load_progress(WEBKIT_WEB_VIEW(web_view)));
}

void report_load_progress(double progress)
{
    nav_page_lifecycle &p = page_lifecycle;
    // Adding 0.5 rounds to the nearest percent. After a load start the last value is -1, so 0.034
    // (3) is silent and 0.035 (4) is reported.
    int percent = static_cast<int>(progress * 100 + 0.5);
    // Steps of less than 5 points upward are not worth a line.
    if (percent > p.progress_percent + 4 || percent == 100 || percent < p.progress_percent) {
        // Only reported values are stored, so small steps add up: after 40, 44 is silent and 45 is
        // sent. It is stored before the check below, which reads it.
        p.progress_percent = percent;
        send_to_hostf("PROGRES %d", percent);
        check_early_first_page();
    }
}

const char *load_failure_class(const GError *error)
{
    // Codes are only unique within their domain, so the domain is compared first.
    if (!error)
        return "alta";
    if (error->domain == webkit_network_error_quark())
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? nullptr : "retea";
    if (error->domain == webkit_policy_error_quark())
        return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE
                   ? nullptr
                   : "politica";
    if (error->domain == g_resolver_error_quark())
        return error->code == G_RESOLVER_ERROR_NOT_FOUND ? "dns" : "retea";
    if (error->domain == g_io_error_quark()) {
        switch (error->code) {
        case G_IO_ERROR_HOST_NOT_FOUND:
            return "dns";
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_CONNECTION_CLOSED:
            return "retea";
        default:
            return "alta";
        }
    }
    return "alta";
}

gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, gchar *, GError *error, gpointer)
{
    if (const char *kind = load_failure_class(error))
        send_to_hostf("EROARE-INCARCARE %s", kind);
    // The engine's own error page follows.
    return FALSE;
}
