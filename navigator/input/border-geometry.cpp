#include "input/border-geometry.h"

#include "compositor/overlays.h"
#include "input/key-timing.h"
#include "overlays/focus-border.h"

void take_border_geometry(const char *text)
{
    nav_border_rect rect;
    if (!border_rect_from_message(text, &rect))
        return;
    const nav_border_rect &old = border_rect;
    bool same = rect.present == old.present
                && (!rect.present
                    || (rect.x == old.x && rect.y == old.y && rect.width == old.width
                        && rect.height == old.height));
    if (same)
        return;
    border_rect = rect;
    border_state.auto_fresh = true;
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
