// The WPE platform types on their own, without the web engine: buffers are
// handed to the view the way the engine hands them, and its reports are
// watched through the view's signals.
#include "input/key-timing.h"
#include "platform/zyn-display.h"
#include "platform/zyn-keymap.h"
#include "platform/zyn-toplevel.h"
#include "platform/zyn-view.h"
#include "run-state.h"
#include "screen/screen.h"
#include "web/page-lifecycle.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One signal seen from a view. The buffer is kept as a bare pointer for comparing, with no
// reference, so a test must hold its own for as long as it compares.
struct report {
    char kind; // 'r' rendered, 'x' released
    WPEBuffer *buffer;
    gint64 at;
};

// Both handlers append to the same list, so it also shows whether a release came before or after a
// render report.
struct fixture_state {
    std::vector<report> reports;
};
fixture_state state;

void on_rendered(WPEView *, WPEBuffer *buffer, gpointer)
{
    state.reports.push_back({ 'r', buffer, g_get_monotonic_time() });
}

void on_released(WPEView *, WPEBuffer *buffer, gpointer)
{
    state.reports.push_back({ 'x', buffer, g_get_monotonic_time() });
}

// One display for the whole program, as in the browser. (Releasing a
// display makes WPE 2.54 leak the default values it registered for the
// display's settings.)
WPEDisplay *shared_display()
{
    static WPEDisplay *display;
    if (!display) {
        display = WPE_DISPLAY(g_object_new(ZYN_TYPE_DISPLAY, nullptr));
        // g_assert_true is not compiled out by G_DISABLE_ASSERT, so the connect call inside it
        // runs in every build.
        g_assert_true(wpe_display_connect(display, nullptr));
    }
    return display;
}

class PlatformTest : public ::testing::Test {
protected:
    // Borrowed from shared_display, so TearDown leaves it alone; the view is owned and made anew
    // for each test.
    WPEDisplay *display = nullptr;
    WPEView *view = nullptr;

    void SetUp() override
    {
        // The globals are reset before the view exists because its pacing and frame copying read
        // them. The lifecycle reset lets tests expect exact frame totals.
        options = nav_options{};
        run = nav_run_state{};
        screen = nav_screen{};
        state = fixture_state{};
        page_lifecycle_reset();
        display = shared_display();
        view = wpe_view_new(display);
        g_signal_connect(view, "buffer-rendered", G_CALLBACK(on_rendered), nullptr);
        g_signal_connect(view, "buffer-released", G_CALLBACK(on_released), nullptr);
    }
    void TearDown() override
    {
        // The view goes first, taking its timer with it, so no report can fire once the screen is
        // released.
        g_clear_object(&view);
        release_screen();
    }

    // A frame of one colour, rows stride bytes apart.
    WPEBuffer *frame(int width, int height, guint stride, uint32_t colour, size_t size = 0)
    {
        // Size 0 means exactly enough bytes, such as 32 x 4 = 128; another value lets a test pass
        // a buffer too short for its rows.
        if (!size)
            size = static_cast<size_t>(stride) * height;
        std::vector<uint8_t> bytes(size);
        // Writes whole pixels only: with 63 bytes it fills 60 and leaves the last 3 zero.
        for (size_t i = 0; i + 4 <= size; i += 4)
            memcpy(&bytes[i], &colour, 4);
        // g_bytes_new copies the vector, and the buffer holds its own reference to the copy, so
        // both can go when this returns. The buffer itself belongs to the caller.
        GBytes *data = g_bytes_new(bytes.data(), bytes.size());
        WPEBuffer *buffer = WPE_BUFFER(
            wpe_buffer_shm_new(display, width, height, WPE_PIXEL_FORMAT_ARGB8888, data, stride));
        g_bytes_unref(data);
        return buffer;
    }

    bool render(WPEBuffer *buffer, std::vector<WPERectangle> damage = {}, GError **error = nullptr)
    {
        // Goes through WPE's public call, as the engine does, which reaches zyn_view_render_buffer
        // before it returns.
        return wpe_view_render_buffer(view, buffer, damage.data(), damage.size(), error);
    }

    // Runs the main loop until the count of reports reaches n, at most 2 s.
    void wait_for_reports(size_t n)
    {
        // Running out of time is not reported here, so callers check the count afterwards. The
        // iterations do not block, or an idle loop could sleep past the limit.
        gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        while (state.reports.size() < n && g_get_monotonic_time() < end)
            g_main_context_iteration(nullptr, FALSE);
    }
    void spin(int ms)
    {
        // Runs for the full time whatever arrives, for tests that expect no further report.
        gint64 end = g_get_monotonic_time() + ms * 1000;
        while (g_get_monotonic_time() < end)
            g_main_context_iteration(nullptr, FALSE);
    }

    uint32_t canvas_at(int x, int y)
    {
        // Reads one pixel of the visible screen, not of the page buffer. There is no bounds check:
        // a frame must have been shown and the point must lie inside it.
        uint32_t v;
        memcpy(&v, screen.pixels + y * screen.stride + x * 4, 4);
        return v;
    }
};

TEST_F(PlatformTest, TypesAreFinalAndNamed)
{
    // The type macros register a type on first use, so the table also proves that all four can be
    // registered.
    struct {
        GType type;
        const char *name;
    } types[] = {
        { ZYN_TYPE_DISPLAY, "ZynDisplay" },
        { ZYN_TYPE_VIEW, "ZynView" },
        { ZYN_TYPE_TOPLEVEL, "ZynToplevel" },
        { ZYN_TYPE_KEYMAP, "ZynKeymap" },
    };
    for (const auto &t : types) {
        EXPECT_STREQ(g_type_name(t.type), t.name);
        EXPECT_TRUE(G_TYPE_IS_FINAL(t.type)) << t.name;
    }
    EXPECT_EQ(G_OBJECT_TYPE(view), ZYN_TYPE_VIEW);
    EXPECT_EQ(wpe_view_get_display(view), display);
}

TEST_F(PlatformTest, KeymapIsKeptAndTranslatesNothing)
{
    WPEKeymap *keymap = wpe_display_get_keymap(display);
    ASSERT_TRUE(ZYN_IS_KEYMAP(keymap));
    // The second request must give the same object, which shows that the display caches it.
    EXPECT_EQ(wpe_display_get_keymap(display), keymap);
    WPEKeymapEntry *entries = nullptr;
    guint n = 7;
    EXPECT_FALSE(wpe_keymap_get_entries_for_keyval(keymap, 'a', &entries, &n));
    guint keyval = 0;
    // The output pointers may be null here because the keymap returns before writing any of them.
    EXPECT_FALSE(wpe_keymap_translate_keyboard_state(keymap, 38, static_cast<WPEModifiers>(0), 0,
                                                     &keyval, nullptr, nullptr, nullptr));
    EXPECT_EQ(wpe_keymap_get_modifiers(keymap), 0);
}

TEST_F(PlatformTest, ToplevelIsFullScreenAndSizesItsViews)
{
    WPEToplevel *toplevel = wpe_display_create_toplevel(display, 1);
    ASSERT_TRUE(ZYN_IS_TOPLEVEL(toplevel));
    EXPECT_EQ(wpe_toplevel_get_display(toplevel), display);
    // 5 is full screen (1) plus active (4), set during construction with no request from the test.
    EXPECT_EQ(wpe_toplevel_get_state(toplevel), 5);

    // WPE gives every new view a toplevel of the display's making.
    EXPECT_TRUE(ZYN_IS_TOPLEVEL(wpe_view_get_toplevel(view)));
    EXPECT_TRUE(wpe_view_get_mapped(view));
    // Losing its toplevel must unmap the view; gaining one below maps it again.
    wpe_view_set_toplevel(view, nullptr);
    EXPECT_FALSE(wpe_view_get_mapped(view));

    wpe_view_set_toplevel(view, toplevel);
    EXPECT_TRUE(wpe_view_get_mapped(view));
    int w = 0, h = 0;
    // The size is asked for instead of written as a number, since it is WPE's starting size and
    // not set by this code.
    wpe_toplevel_get_size(toplevel, &w, &h);
    EXPECT_EQ(wpe_view_get_width(view), w);
    EXPECT_EQ(wpe_view_get_height(view), h);

    // No main loop runs between the resize and the checks, so the toplevel must pass the size to
    // its view within the call.
    EXPECT_TRUE(wpe_toplevel_resize(toplevel, 1280, 720));
    wpe_toplevel_get_size(toplevel, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(wpe_view_get_width(view), 1280);
    EXPECT_EQ(wpe_view_get_height(view), 720);

    // Leaving full screen must clear that bit alone, so what remains is exactly active.
    EXPECT_TRUE(wpe_toplevel_unfullscreen(toplevel));
    EXPECT_EQ(wpe_toplevel_get_state(toplevel), WPE_TOPLEVEL_STATE_ACTIVE);
    EXPECT_TRUE(wpe_toplevel_fullscreen(toplevel));
    EXPECT_EQ(wpe_toplevel_get_state(toplevel), 5);

    wpe_view_set_toplevel(view, nullptr);
    EXPECT_FALSE(wpe_view_get_mapped(view));

    // A toplevel without a size yet: mapped, the view's size left alone.
    WPEToplevel *empty = wpe_display_create_toplevel(display, 1);
    // Sets the size directly, past the toplevel's own resize, so the view first meets 0 x 0 when
    // it is attached. It skips such a size and keeps 1280 from before.
    wpe_toplevel_resized(empty, 0, 0);
    wpe_view_set_toplevel(view, empty);
    EXPECT_TRUE(wpe_view_get_mapped(view));
    EXPECT_EQ(wpe_view_get_width(view), 1280);
    // The view is detached before the test drops its references to the toplevels.
    wpe_view_set_toplevel(view, nullptr);
    g_object_unref(empty);
    g_object_unref(toplevel);
}

TEST_F(PlatformTest, FramesReachScreenAndArePaced)
{
    // One second divided by 60, truncated to microseconds: the rate for the default run state.
    const gint64 interval = 16666;
    WPEBuffer *a = frame(8, 4, 32, 0xff0000ff);
    // Read before the render, so the view's own clock reading cannot be earlier and the lower
    // bounds below hold however slow the machine is.
    gint64 start = g_get_monotonic_time();
    ASSERT_TRUE(render(a, { { 1, 1, 1, 1 } }));
    // The first frame is copied whole at once, whatever its damage says.
    ASSERT_NE(page_buffer.pixels, nullptr);
    EXPECT_EQ(page_buffer.width, 8);
    EXPECT_EQ(screen.width, 8);
    EXPECT_EQ(canvas_at(7, 3), 0xff0000ffu);
    // Reports come from a timer in the main loop, which has not run yet.
    EXPECT_TRUE(state.reports.empty());
    wait_for_reports(1);
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].kind, 'r');
    EXPECT_EQ(state.reports[0].buffer, a);
    EXPECT_GE(state.reports[0].at - start, interval);
    // The lifecycle counts reports, not renders, so it can be checked only after the wait.
    EXPECT_EQ(page_lifecycle_state().frames_total, 1);

    // The engine starts its next frame as soon as it hears of the last one:
    // each report still comes one interval after the previous report, and
    // each buffer goes back when the next one has been shown.
    std::vector<WPEBuffer *> buffers = { a };
    for (int i = 0; i < 6; i++) {
        WPEBuffer *next = frame(8, 4, 32, 0xff00ff00 + i);
        // Keeping every buffer alive also keeps the addresses distinct, so comparing pointers
        // identifies the frame.
        buffers.push_back(next);
        ASSERT_TRUE(render(next, { { 0, 0, 2, 2 } }));
        // Each round adds two reports, the release of the previous buffer and the render of this
        // one: 1 + 6 x 2 = 13 in all.
        wait_for_reports(state.reports.size() + 2);
    }
    std::vector<report> rendered;
    for (const report &r : state.reports)
        if (r.kind == 'r')
            rendered.push_back(r);
    ASSERT_EQ(rendered.size(), buffers.size());
    for (size_t i = 1; i < rendered.size(); i++) {
        EXPECT_EQ(rendered[i].buffer, buffers[i]);
        // Due times add up from the first frame, so report i cannot come before i + 1 intervals:
        // the last, i = 6, not before 7 x 16666 = 116662 microseconds.
        EXPECT_GE(rendered[i].at - start, static_cast<gint64>(i + 1) * interval) << "frame " << i;
    }
    // After the first report they come in pairs, release then render. At i = 3 buffer 1 is
    // released and buffer 2 is rendered; the last pair is at 11 and 12, so i + 1 stays inside the
    // list.
    for (size_t i = 1; i < state.reports.size(); i += 2) {
        EXPECT_EQ(state.reports[i].kind, 'x');
        EXPECT_EQ(state.reports[i].buffer, buffers[i / 2]);
        EXPECT_EQ(state.reports[i + 1].buffer, buffers[i / 2 + 1]);
    }
    EXPECT_EQ(page_lifecycle_state().frames_total, 7);
    // Only the damaged corner changed.
    EXPECT_EQ(canvas_at(1, 1), 0xff00ff05u);
    // The rectangle covers columns and rows 0 and 1, so (2, 2) is the first pixel past its corner
    // and keeps the first frame's colour although later frames differ there.
    EXPECT_EQ(canvas_at(2, 2), 0xff0000ffu);
    for (WPEBuffer *b : buffers)
        g_object_unref(b);
}

TEST_F(PlatformTest, ProcessorDrawingRunsAt25FramesOutsideHbbtv)
{
    struct {
        bool cpu, hbbtv;
        gint64 interval;
    } cases[] = { { true, false, 40000 }, { true, true, 16666 }, { false, false, 16666 } };
    for (const auto &c : cases) {
        run.cpu_drawing = c.cpu;
        options.hbbtv = c.hbbtv;
        // A new view for each case has no earlier due time, so its first report waits exactly one
        // interval of the rate under test.
        WPEView *v = wpe_view_new(display);
        // Releases are not connected, so the list holds render reports only.
        g_signal_connect(v, "buffer-rendered", G_CALLBACK(on_rendered), nullptr);
        state.reports.clear();
        WPEBuffer *b = frame(4, 4, 16, 0);
        gint64 start = g_get_monotonic_time();
        ASSERT_TRUE(wpe_view_render_buffer(v, b, nullptr, 0, nullptr));
        wait_for_reports(1);
        ASSERT_EQ(state.reports.size(), 1u);
        gint64 waited = state.reports[0].at - start;
        // Processor drawing alone gives 1000000 / 25 = 40000; with HbbTV also on, the rate returns
        // to 60.
        EXPECT_GE(waited, c.interval);
        EXPECT_LT(waited, c.interval + 500000); // reported at all, not held back
        // Disposing of the view removes its timer and its reference to the buffer before the next
        // case begins.
        g_object_unref(v);
        g_object_unref(b);
    }
}

TEST_F(PlatformTest, ReplacedPendingBufferGoesBackAtOnce)
{
    WPEBuffer *a = frame(4, 4, 16, 1), *b = frame(4, 4, 16, 2);
    gint64 start = g_get_monotonic_time();
    ASSERT_TRUE(render(a));
    // The main loop has not run since the first render, so that buffer is still pending when this
    // one replaces it.
    ASSERT_TRUE(render(b));
    // The release is made inside the render call, so it is already listed without waiting.
    ASSERT_EQ(state.reports.size(), 1u);
    EXPECT_EQ(state.reports[0].kind, 'x');
    EXPECT_EQ(state.reports[0].buffer, a);
    wait_for_reports(2);
    ASSERT_EQ(state.reports.size(), 2u);
    EXPECT_EQ(state.reports[1].kind, 'r');
    EXPECT_EQ(state.reports[1].buffer, b);
    // The replacement takes the replaced frame's turn.
    EXPECT_LT(state.reports[1].at - start, 16666 + 400000);
    // More than three intervals at 60 frames a second, time enough for a second report if one were
    // still scheduled.
    spin(60);
    EXPECT_EQ(state.reports.size(), 2u); // nothing else pending
    g_object_unref(a);
    g_object_unref(b);
}

TEST_F(PlatformTest, FrameWithoutDamageIsCopiedWhole)
{
    // Two colours, so the opposite corners checked below show whether the second frame replaced
    // everything.
    WPEBuffer *a = frame(4, 4, 16, 0xff111111), *b = frame(4, 4, 16, 0xff222222);
    ASSERT_TRUE(render(a));
    wait_for_reports(1);
    ASSERT_TRUE(render(b));
    EXPECT_EQ(canvas_at(3, 3), 0xff222222u);
    EXPECT_EQ(canvas_at(0, 0), 0xff222222u);
    // Three reports: the first buffer rendered, then released, then the second rendered.
    wait_for_reports(3);
    g_object_unref(a);
    g_object_unref(b);
}

TEST_F(PlatformTest, UnusableBufferIsKeptButNotCopied)
{
    // Puts a known colour on the screen, so a bad frame that got copied would show.
    WPEBuffer *good = frame(4, 4, 16, 0xff0000aa);
    ASSERT_TRUE(render(good));
    wait_for_reports(1);
    struct {
        int width, height;
        guint stride;
        size_t size;
    } cases[] = {
        { 4, 4, 12, 64 }, // rows shorter than the width, bytes enough for 4 x 4
        { 4, 4, 16, 63 }, // one byte short
    };
    for (const auto &c : cases) {
        WPEBuffer *bad = frame(c.width, c.height, c.stride, 0xff0000bb, c.size);
        size_t before = state.reports.size();
        // The render still succeeds: an unusable frame skips the copy but takes its turn in the
        // pacing, so the engine is not left waiting for a report.
        ASSERT_TRUE(render(bad, { { 0, 0, 4, 4 } }));
        EXPECT_EQ(canvas_at(0, 0), 0xff0000aau);
        // One release, of the buffer shown before, and one render report for the bad buffer.
        wait_for_reports(before + 2);
        ASSERT_EQ(state.reports.size(), before + 2);
        EXPECT_EQ(state.reports.back().kind, 'r');
        EXPECT_EQ(state.reports.back().buffer, bad);
        // The view holds its own reference while the buffer is the shown one, so the next case can
        // still see it released.
        g_object_unref(bad);
    }
    g_object_unref(good);
}

TEST_F(PlatformTest, OnlySharedMemoryBuffersAreTaken)
{
    // No real descriptor is needed, because the view refuses the buffer by its type before reading
    // anything from it.
    int fds[1] = { -1 };
    guint32 offsets[1] = { 0 }, strides[1] = { 16 };
    WPEBuffer *dmabuf = WPE_BUFFER(
        wpe_buffer_dma_buf_new(display, 4, 4, 0x34325241 /* AR24 */, 1, fds, offsets, strides, 0));
    GError *error = nullptr;
    EXPECT_FALSE(render(dmabuf, {}, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, WPE_VIEW_ERROR, WPE_VIEW_ERROR_RENDER_FAILED));
    EXPECT_STREQ(error->message, "numai tampoane in memorie partajata");
    g_error_free(error);
    // The refusal comes before the copy, so not even a page buffer was made.
    EXPECT_EQ(page_buffer.pixels, nullptr);
    // More than two intervals at 60 frames a second: a refused buffer must not start the timer
    // either.
    spin(40);
    EXPECT_TRUE(state.reports.empty());
    g_object_unref(dmabuf);
}

TEST_F(PlatformTest, FirstFrameAfterKeyPressIsTimed)
{
    // The press 7 ms before the frames, on a clock the test moves.
    static gint64 clock_us;
    // Starts away from zero so that a recorded time can be told from an unset one, which the check
    // on first_frame_at relies on.
    clock_us = 1000 * G_USEC_PER_SEC;
    // The clock is replaced before the press is recorded, so press and frames are measured on the
    // same one. The lambda captures nothing, as a plain function pointer requires, hence the
    // static variable.
    key_timing_set_clock([] { return clock_us; });
    key_timing_reset();
    start_key_timing();
    clock_us += 7000;
    WPEBuffer *a = frame(4, 4, 16, 0), *b = frame(4, 4, 16, 1);
    // Captures both renders, since the second must print nothing.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(render(a));
    ASSERT_TRUE(render(b));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("ZYN-NAV TIMP tasta-cadru ", 0), 0u) << out;
    // The first newline must be the last character, which leaves room for one line only.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only: " << out;
    // The clock moved 7000 microseconds after the press, so the number printed must be at least 7
    // milliseconds.
    EXPECT_GE(atoi(out.c_str() + strlen("ZYN-NAV TIMP tasta-cadru ")), 7);
    const nav_key_timing &timing = key_timing_state();
    // Both frames are counted though only the first is printed.
    EXPECT_EQ(timing.frame_count, 2u);
    EXPECT_NE(timing.first_frame_at, 0);
    EXPECT_GE(timing.last_frame_at, timing.first_frame_at);
    key_timing_reset();
    // Puts the normal clock back, as the replacement would otherwise last into later tests.
    key_timing_set_clock(nullptr);
    // The first buffer was released when replaced and the second is rendered by the timer, which
    // makes two.
    wait_for_reports(2);
    g_object_unref(a);
    g_object_unref(b);
}

} // namespace
