/*
 * Turns a page's geometry text into a redrawn focus border; text that does not parse, or a
 * rectangle take_border_target turns down, ends before the drawing and the latency note.
 */
#include "input/border-geometry.h"

#include "compositor/overlays.h"
#include "input/key-timing.h"
#include "overlays/focus-border.h"

void take_border_geometry(const char *text)
{
    nav_border_rect rect;
    if (!border_rect_from_message(text, &rect) || !take_border_target(rect))
        return;
    refresh_overlays();
    note_key_border();
}

void on_border_geometry(WebKitUserContentManager *, JSCValue *message, gpointer)
{
    if (!jsc_value_is_string(message))
        return;
    g_autofree char *text = jsc_value_to_string(message);
    if (text)
        take_border_geometry(text);
}
