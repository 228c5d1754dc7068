#include "web/page-zoom.h"

#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "run-state.h"
#include "web/page-script.h"
#include "web/site-zoom.h"

#include <wpe/webkit.h>

static const int zoom_steps[] = { 100, 125, 150, 175, 200 };

// A factor may be anything the option parser accepts, NaN and infinity
// included: clamped while still floating point, NaN to the lowest zoom.
static int factor_to_percent(double factor)
{
    return static_cast<int>(
        host_clamp(factor * 100 + 0.5, zoom_min_percent, zoom_max_percent, zoom_min_percent));
}

int current_zoom_percent()
{
    if (!run.web_view)
        return 100;
    return factor_to_percent(webkit_web_view_get_zoom_level(run.web_view));
}

int default_zoom_percent()
{
    return factor_to_percent(options.marire);
}

static int set_zoom_level(int percent)
{
    percent = CLAMP(percent, zoom_min_percent, zoom_max_percent);
    if (run.web_view)
        webkit_web_view_set_zoom_level(run.web_view, percent / 100.0);
    return percent;
}

void set_zoom_percent(int percent, bool report)
{
    percent = set_zoom_level(percent);
    // The border tracker measures the focused element again.
    if (run.web_view && !options.hbbtv)
        run_page_script("if(window.__zynChenar)window.__zynChenar();", nullptr, nullptr);
    if (report)
        send_to_hostf("MARIRE %d", percent);
}

void step_zoom(int n)
{
    int current = current_zoom_percent();
    int next;
    if (n > 0) {
        // A zoom within 1 % below a step counts as that step.
        next = 100;
        for (int step : zoom_steps)
            if (step > current + 1) {
                next = step;
                break;
            }
    } else if (n < 0) {
        next = 200;
        for (int step : zoom_steps)
            if (step < current - 1)
                next = step;
    } else {
        next = default_zoom_percent();
    }
    store_site_zoom(next, n == 0);
    set_zoom_percent(next, true);
}

void apply_site_zoom_at_commit()
{
    apply_site_zoom_for(run.web_view ? webkit_web_view_get_uri(run.web_view) : nullptr);
}

// No script runs in the page here: the engine counts every script the
// browser runs as the user's gesture, and a page that just committed, which
// no user touched, would get a user activation (and with it sound it may
// start by itself). Nothing is focused in it yet for the tracker to measure.
void apply_site_zoom_for(const char *address)
{
    take_site_of(address);
    int percent;
    set_zoom_level(stored_site_zoom(&percent) ? percent : default_zoom_percent());
}

// v / w: the window's inner width over the page's widest scroll width; 1
// when either is missing.
static const char auto_fit_script[] =
    "(function(){var d=document.documentElement,b=document.body,"
    "w=Math.max(d?d.scrollWidth:0,b?b.scrollWidth:0),v=window.innerWidth||0;"
    "return w>0&&v>0?v/w:1;})()";

static constexpr double fit_ratio_low = 0.1, fit_ratio_high = 0.97;
static constexpr int fit_zoom_min = 70;

static void on_fit_ratio(GObject *web_view, GAsyncResult *result, gpointer)
{
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr);
    if (!value)
        return;
    double ratio = jsc_value_is_number(value) ? jsc_value_to_double(value) : 1;
    // NaN fails both comparisons.
    if (!(ratio > fit_ratio_low && ratio < fit_ratio_high))
        return;
    int percent = static_cast<int>(current_zoom_percent() * ratio);
    set_zoom_percent(MAX(percent, fit_zoom_min), false);
}

void start_auto_fit()
{
    if (!options.marire_auto)
        return;
    // A zoom the user chose for the site wins.
    int percent;
    if (stored_site_zoom(&percent))
        return;
    run_page_script(auto_fit_script, on_fit_ratio, nullptr);
}
