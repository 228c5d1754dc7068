// Page zoom, always handled as an integer percent of the web view's zoom
// level.
#pragma once

// The zoom range, in percent: set, stored and started with.
constexpr int zoom_min_percent = 50, zoom_max_percent = 300;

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
