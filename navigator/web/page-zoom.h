// Page zoom, always handled as an integer percent of the web view's zoom
// level.
#pragma once

#include "web/site-zoom.h"

// The web view's zoom level times 100, rounded; 100 without a web view.
int current_zoom_percent();
// Option "--marire" as a percent within 50..300: the zoom a site without a
// stored zoom returns to.
int default_zoom_percent();
// Clamps percent to 50..300 and applies it; with report sends "MARIRE %d".
void set_zoom_percent(int percent, bool report);
// One step of the zoom cycle 100, 125, 150, 175, 200: up for n above 0, down
// for n below 0, back to the default zoom for 0; the site's zoom is stored
// (or forgotten) and saved; reports "MARIRE %d".
void step_zoom(int n);

// A load committed: the site key follows the view's address and the site's
// stored zoom (or the default one) is set without a report.
void apply_site_zoom_at_commit();
// The same for a page committed at address (nullptr: none).
void apply_site_zoom_for(const char *address);

// A load finished: with "--marire-auto", a page wider than the view is
// zoomed out to fit, unless its site has a stored zoom.
void start_auto_fit();
