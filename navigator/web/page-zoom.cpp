#include "web/page-zoom.h"

#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "run-state.h"

#include <wpe/webkit.h>

static const int zoom_steps[] = { 100, 125, 150, 175, 200 };

int current_zoom_percent()
{
    if (!run.web_view)
        return 100;
    return static_cast<int>(webkit_web_view_get_zoom_level(run.web_view) * 100 + 0.5);
}

void set_zoom_percent(int percent, bool report)
{
    percent = CLAMP(percent, 50, 300);
    if (run.web_view) {
        webkit_web_view_set_zoom_level(run.web_view, percent / 100.0);
        // The border tracker measures the focused element again.
        if (!options.hbbtv)
            run_page_script("if(window.__zynChenar)window.__zynChenar();", nullptr, nullptr);
    }
    if (report)
        send_to_hostf("MARIRE %d", percent);
}

void step_zoom(int n)
{
    // The zoom of each site is remembered and saved with the per-site zoom
    // table; until then a step only changes the page in view.
    int current = current_zoom_percent();
    int next;
    if (n > 0) {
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
        next = host_double_to_int(options.marire * 100 + 0.5, 50);
    }
    set_zoom_percent(next, true);
}
