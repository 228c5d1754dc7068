// The volume display drawn over the page for a while.
#pragma once

// Shows the display for level 0..100 (0 when muted) for duration_ms
// (500..60000), replacing one that is shown.
void show_volume_display(int level, bool muted, int duration_ms);
