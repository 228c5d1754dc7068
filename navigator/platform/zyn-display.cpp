// The browser's WPE display: no windowing system behind it. The framebuffer
// is opened by start-up; the engine gets views and toplevels of our own.
#include "platform/zyn-display.h"

#include "platform/zyn-keymap.h"
#include "platform/zyn-toplevel.h"
#include "platform/zyn-view.h"

// Holds one reference to the keymap, dropped in dispose.
struct _ZynDisplay {
    WPEDisplay parent_instance;
    WPEKeymap *keymap; // created at the engine's first request
};

G_DEFINE_FINAL_TYPE(ZynDisplay, zyn_display, WPE_TYPE_DISPLAY)

static void zyn_display_dispose(GObject *object)
{
    // Clearing the pointer as well as the reference matters because GObject may run dispose more
    // than once.
    g_clear_object(&ZYN_DISPLAY(object)->keymap);
    G_OBJECT_CLASS(zyn_display_parent_class)->dispose(object);
}

static gboolean zyn_display_connect(WPEDisplay *, GError **)
{
    // There is nothing to connect to, so this succeeds without touching the error.
    return TRUE;
}

static WPEView *zyn_display_create_view(WPEDisplay *display)
{
    // The new view is told its display at construction; the reference goes to the caller.
    return WPE_VIEW(g_object_new(ZYN_TYPE_VIEW, "display", display, nullptr));
}

static WPEKeymap *zyn_display_get_keymap(WPEDisplay *display)
{
    ZynDisplay *self = ZYN_DISPLAY(display);
    if (!self->keymap)
        self->keymap = WPE_KEYMAP(g_object_new(ZYN_TYPE_KEYMAP, nullptr));
    // Lent to the caller: the display keeps the reference and returns the same keymap each time.
    return self->keymap;
}

// The number passed in is ignored, and each call makes a new toplevel.
static WPEToplevel *zyn_display_create_toplevel(WPEDisplay *display, guint)
{
    return WPE_TOPLEVEL(g_object_new(ZYN_TYPE_TOPLEVEL, "display", display, nullptr));
}

static void zyn_display_class_init(ZynDisplayClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->dispose = zyn_display_dispose;

    WPEDisplayClass *display_class = WPE_DISPLAY_CLASS(klass);
    display_class->connect = zyn_display_connect;
    display_class->create_view = zyn_display_create_view;
    display_class->get_keymap = zyn_display_get_keymap;
    display_class->create_toplevel = zyn_display_create_toplevel;
}

// GObject zero-fills the instance, so the keymap starts null as get_keymap needs.
static void zyn_display_init(ZynDisplay *) {}
