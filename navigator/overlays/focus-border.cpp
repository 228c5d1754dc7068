#include "overlays/focus-border.h"

// The border tracker and the border drawing are not built yet.

void on_border_geometry(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char border_tracker_script[] = "";

void border_settings_changed()
{
}
