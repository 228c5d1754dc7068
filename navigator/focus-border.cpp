#include "focus-border.h"

// The border tracker and its drawing come with the focus border Part.

void on_border_geometry(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char border_tracker_script[] = "";
