// Everything the view calls outside platform/: the frame rate, the screen
// its frames are copied to, and what follows each frame (key timing, the
// overlays, the page's lifecycle). No other platform file includes a browser
// header, so the platform reaches the browser only through here; the browser
// reaches the platform only through its types.
#pragma once

#include <wpe/wpe-platform.h>

// Microseconds between two frame reports: 25 frames a second when the page
// is drawn with the processor outside HbbTV mode, else 60.
gint64 view_frame_interval();

// A frame the engine rendered, with the rectangles that changed (buffer
// pixels; none when the engine does not know). A usable frame goes into the
// page buffer and what changed onto the screen; the damage is written to
// standard error while the "ZYN_NAV_ZONE" budget lasts. Others are skipped.
void view_show_frame(WPEBufferSHM *buffer, const WPERectangle *damage, guint n_damage);

// After every buffer the view takes: key timing notes the frame and the
// overlays are drawn again over it.
void view_frame_taken();

// After each frame has been reported rendered to the engine: the page's
// lifecycle counts it.
void view_frame_reported();
