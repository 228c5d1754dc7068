// The browser's WPE view: takes each frame of the page as a shared-memory
// buffer, hands it to the screen (platform/view-output.h), and paces the
// engine by reporting the frame done no earlier than one frame
// interval after the previous one.
#include "platform/zyn-view.h"

#include "platform/view-output.h"

struct _ZynView {
    WPEView parent_instance;
    WPEBuffer *pending_buffer; // taken by render_buffer, not yet reported rendered
    WPEBuffer *shown_buffer;   // reported rendered last, released with the next one
    GSource *frame_source;
    // When the previous frame was, or is due to be, reported rendered; 0
    // before the first frame.
    gint64 frame_due_time;
};

G_DEFINE_FINAL_TYPE(ZynView, zyn_view, WPE_TYPE_VIEW)

static gboolean frame_source_dispatch(GSource *source, GSourceFunc callback, gpointer data)
{
    if (g_source_get_ready_time(source) == -1)
        return TRUE;
    g_source_set_ready_time(source, -1);
    return callback(data);
}

// Ready only through its ready time: no prepare or check of its own.
static GSourceFuncs frame_source_funcs = {
    .prepare = nullptr,
    .check = nullptr,
    .dispatch = frame_source_dispatch,
    .finalize = nullptr,
};

static gboolean on_frame_ready(gpointer data)
{
    ZynView *self = ZYN_VIEW(data);
    WPEView *view = WPE_VIEW(self);
    if (self->shown_buffer) {
        wpe_view_buffer_released(view, self->shown_buffer);
        g_clear_object(&self->shown_buffer);
    }
    self->shown_buffer = self->pending_buffer;
    self->pending_buffer = nullptr;
    if (!self->shown_buffer)
        return G_SOURCE_CONTINUE;
    wpe_view_buffer_rendered(view, self->shown_buffer);
    view_frame_reported();
    return G_SOURCE_CONTINUE;
}

static void on_view_toplevel_changed(WPEView *view, GParamSpec *, gpointer)
{
    WPEToplevel *toplevel = wpe_view_get_toplevel(view);
    if (!toplevel) {
        wpe_view_unmap(view);
        return;
    }
    int width = 0, height = 0;
    wpe_toplevel_get_size(toplevel, &width, &height);
    if (width && height)
        wpe_view_resized(view, width, height);
    wpe_view_map(view);
}

// Reports are spaced at least one frame interval apart, so the engine,
// which starts its next frame when it hears of the last one, renders at most
// at the frame rate. (Spacing from the previous render_buffer call instead
// would let a frame rendered just after a late report through at once, and
// two frames into every interval.)
static void pace_engine(ZynView *self, bool replaced)
{
    gint64 now = g_get_monotonic_time();
    gint64 due;
    if (replaced)
        due = self->frame_due_time; // the replaced frame's turn, not a new one
    else if (!self->frame_due_time)
        due = now + view_frame_interval();
    else
        due = MAX(self->frame_due_time + view_frame_interval(), now);
    self->frame_due_time = due;
    g_source_set_ready_time(self->frame_source, due <= now ? 0 : due);
}

static gboolean zyn_view_render_buffer(WPEView *view, WPEBuffer *buffer, const WPERectangle *damage,
                                       guint n_damage, GError **error)
{
    if (!WPE_IS_BUFFER_SHM(buffer)) {
        g_set_error_literal(error, WPE_VIEW_ERROR, WPE_VIEW_ERROR_RENDER_FAILED,
                            "numai tampoane in memorie partajata");
        return FALSE;
    }
    ZynView *self = ZYN_VIEW(view);
    view_show_frame(WPE_BUFFER_SHM(buffer), damage, n_damage);

    // A buffer replaced before it was reported rendered goes back to the
    // engine at once: one it never gets back makes it allocate a new one
    // for every frame.
    bool replaced = self->pending_buffer != nullptr;
    if (self->pending_buffer && self->pending_buffer != buffer)
        wpe_view_buffer_released(view, self->pending_buffer);
    g_set_object(&self->pending_buffer, buffer);
    view_frame_taken();
    pace_engine(self, replaced);
    return TRUE;
}

static void zyn_view_constructed(GObject *object)
{
    G_OBJECT_CLASS(zyn_view_parent_class)->constructed(object);
    ZynView *self = ZYN_VIEW(object);
    g_signal_connect(object, "notify::toplevel", G_CALLBACK(on_view_toplevel_changed), nullptr);
    self->frame_source = g_source_new(&frame_source_funcs, sizeof(GSource));
    g_source_set_name(self->frame_source, "zyn-navigator cadru");
    g_source_set_callback(self->frame_source, on_frame_ready, self, nullptr);
    g_source_attach(self->frame_source, g_main_context_get_thread_default());
    g_source_set_ready_time(self->frame_source, -1);
}

static void zyn_view_dispose(GObject *object)
{
    ZynView *self = ZYN_VIEW(object);
    if (self->frame_source) {
        g_source_destroy(self->frame_source);
        g_clear_pointer(&self->frame_source, g_source_unref);
    }
    g_clear_object(&self->pending_buffer);
    g_clear_object(&self->shown_buffer);
    G_OBJECT_CLASS(zyn_view_parent_class)->dispose(object);
}

static void zyn_view_class_init(ZynViewClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->constructed = zyn_view_constructed;
    object_class->dispose = zyn_view_dispose;

    WPEViewClass *view_class = WPE_VIEW_CLASS(klass);
    view_class->render_buffer = zyn_view_render_buffer;
}

static void zyn_view_init(ZynView *) {}
