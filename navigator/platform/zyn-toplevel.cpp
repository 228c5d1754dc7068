// The one toplevel: always full screen and active; its size is whatever
// start-up asks for, passed on to its views.
#include "platform/zyn-toplevel.h"

struct _ZynToplevel {
    WPEToplevel parent_instance;
};

G_DEFINE_FINAL_TYPE(ZynToplevel, zyn_toplevel, WPE_TYPE_TOPLEVEL)

static void zyn_toplevel_constructed(GObject *object)
{
    // The parent is constructed first, so the state change below acts on a complete toplevel.
    G_OBJECT_CLASS(zyn_toplevel_parent_class)->constructed(object);
    wpe_toplevel_state_changed(
        WPE_TOPLEVEL(object),
        static_cast<WPEToplevelState>(WPE_TOPLEVEL_STATE_FULLSCREEN | WPE_TOPLEVEL_STATE_ACTIVE));
}

static gboolean resize_view(WPEToplevel *toplevel, WPEView *view, gpointer)
{
    // The size is read back from the toplevel, since the callback is given none; the caller must
    // have stored it first.
    int width = 0, height = 0;
    wpe_toplevel_get_size(toplevel, &width, &height);
    wpe_view_resized(view, width, height);
    return FALSE; // on to the next view
}

static gboolean zyn_toplevel_resize(WPEToplevel *toplevel, int width, int height)
{
    // Stored before the views are visited: in the other order resize_view would hand them the old
    // size.
    wpe_toplevel_resized(toplevel, width, height);
    wpe_toplevel_foreach_view(toplevel, resize_view, nullptr);
    return TRUE;
}

// Changes only the full-screen bit and keeps the others: state 5 (full screen and active) becomes
// 4, active alone, and 5 again when full screen returns.
static gboolean zyn_toplevel_set_fullscreen(WPEToplevel *toplevel, gboolean fullscreen)
{
    unsigned state = wpe_toplevel_get_state(toplevel);
    if (fullscreen)
        state |= WPE_TOPLEVEL_STATE_FULLSCREEN;
    else
        state &= ~static_cast<unsigned>(WPE_TOPLEVEL_STATE_FULLSCREEN);
    wpe_toplevel_state_changed(toplevel, static_cast<WPEToplevelState>(state));
    return TRUE;
}

static void zyn_toplevel_class_init(ZynToplevelClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->constructed = zyn_toplevel_constructed;

    // Only these two operations are replaced; the rest keep what WPEToplevel gives them.
    WPEToplevelClass *toplevel_class = WPE_TOPLEVEL_CLASS(klass);
    toplevel_class->resize = zyn_toplevel_resize;
    toplevel_class->set_fullscreen = zyn_toplevel_set_fullscreen;
}

static void zyn_toplevel_init(ZynToplevel *) {}
