// The engine alone, without any of the browser's code: a web view on WPE's
// own headless platform showing a still page, fed key strokes built the way
// the browser builds them (hardware code evdev + 8, an X keysym, no
// modifiers, monotonic milliseconds). Prints the process's private memory
// before the strokes and after them:
//   key-heap STROKES INTERVAL_MS [--idle]
//   -> "before KB" ... "after KB"
// With --idle it sends nothing, for as long as the strokes would take.
#include <wpe/headless/wpe-headless.h>
#include <wpe/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <linux/input-event-codes.h>

namespace {

constexpr char page[] = "<!doctype html><html><body><p>still</p></body></html>";
// After the load, and after the last stroke, for the engine to settle.
constexpr guint settle_ms = 3000;

struct bench_run {
    GMainLoop *loop;
    WebKitWebView *web_view;
    int strokes_left;
    guint interval_ms;
    bool idle;
};

long private_dirty_kb()
{
    FILE *file = fopen("/proc/self/smaps_rollup", "re");
    if (!file)
        return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, file))
        if (strncmp(line, "Private_Dirty:", 14) == 0)
            kb = atol(line + 14);
    fclose(file);
    return kb;
}

void send_key(WPEView *view, bool pressed)
{
    auto time_ms = static_cast<guint32>(g_get_monotonic_time() / 1000);
    WPEEvent *event = wpe_event_keyboard_new(
        pressed ? WPE_EVENT_KEYBOARD_KEY_DOWN : WPE_EVENT_KEYBOARD_KEY_UP, view,
        WPE_INPUT_SOURCE_KEYBOARD, time_ms, static_cast<WPEModifiers>(0), KEY_1 + 8, WPE_KEY_1);
    wpe_view_event(view, event);
    wpe_event_unref(event);
}

gboolean finish(gpointer data)
{
    auto *run = static_cast<bench_run *>(data);
    printf("after %ld\n", private_dirty_kb());
    g_main_loop_quit(run->loop);
    return G_SOURCE_REMOVE;
}

gboolean stroke(gpointer data)
{
    auto *run = static_cast<bench_run *>(data);
    WPEView *view = webkit_web_view_get_wpe_view(run->web_view);
    if (!run->idle) {
        send_key(view, true);
        send_key(view, false);
    }
    if (--run->strokes_left > 0)
        return G_SOURCE_CONTINUE;
    g_timeout_add(settle_ms, finish, run);
    return G_SOURCE_REMOVE;
}

gboolean start_strokes(gpointer data)
{
    auto *run = static_cast<bench_run *>(data);
    printf("before %ld\n", private_dirty_kb());
    fflush(stdout);
    g_timeout_add(run->interval_ms, stroke, run);
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_FINISHED)
        g_timeout_add(settle_ms, start_strokes, data);
}

} // namespace

int main(int argc, char **argv)
{
    bool idle = argc == 4 && strcmp(argv[3], "--idle") == 0;
    if ((argc != 3 && !idle) || atoi(argv[1]) < 1 || atoi(argv[2]) < 1) {
        fprintf(stderr, "usage: key-heap STROKES INTERVAL_MS [--idle]\n");
        return 2;
    }
    bench_run run = { g_main_loop_new(nullptr, FALSE), nullptr, atoi(argv[1]),
                      static_cast<guint>(atoi(argv[2])), idle };

    g_autoptr(WPEDisplay) display = wpe_display_headless_new();
    g_autoptr(GError) error = nullptr;
    if (!wpe_display_connect(display, &error)) {
        fprintf(stderr, "key-heap: %s\n", error->message);
        return 1;
    }
    run.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "display", display, nullptr));
    g_signal_connect(run.web_view, "load-changed", G_CALLBACK(on_load_changed), &run);
    webkit_web_view_load_html(run.web_view, page, "http://localhost/");
    g_main_loop_run(run.loop);
    g_object_unref(run.web_view);
    g_main_loop_unref(run.loop);
    return 0;
}
