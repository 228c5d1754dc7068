#include "overlays/focus-border.h"

#include "run-state.h"

nav_border_rect border_rect;

void clear_border_target()
{
    // Not built yet: the tracker never reports a target, so there is none
    // to clear.
    border_rect.present = false;
}

// Not built yet: the tracker script is empty and its messages are ignored.

void on_border_geometry(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char border_tracker_script[] = "";

void apply_border_settings(bool on, int colour, int shape, int thickness, int pulse)
{
    options.chenar = on;
    run.border_colour = colour;
    run.border_shape = shape;
    run.border_thickness = thickness;
    run.border_pulse = pulse;
    // Not built yet: the settings are kept, nothing is drawn.
}
