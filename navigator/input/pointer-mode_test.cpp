// Pointer mode's arithmetic and key rules with a clock the test sets and
// the events recorded instead of reaching a web view: switching, clamping
// and edge scrolling, the speed ramp, opposite arrows, the button, and the
// arrow drawn on a screen in memory.
#include "commands/browser-visibility.h"
#include "commands/host-command-io.h"
#include "host/test-host-messages.h"
#include "input/pointer-mode.h"
#include "overlays/overlay-test-screen.h"

#include <linux/input-event-codes.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string> out; // events and host lines, in order
gint64 clock_us;

gint64 test_now()
{
    return clock_us;
}

void record_event(const nav_pointer_event &e)
{
    static const char *const names[] = { "move", "down", "up", "scroll" };
    const char *name = names[static_cast<int>(e.kind)];
    char text[128];
    if (e.kind == pointer_event_kind::move || e.kind == pointer_event_kind::scroll)
        snprintf(text, sizeof text, "%s %g %g %g %g%s", name, e.x, e.y, e.dx, e.dy,
                 e.button1 ? " b1" : "");
    else
        snprintf(text, sizeof text, "%s %g %g%s", name, e.x, e.y, e.button1 ? " b1" : "");
    out.push_back(text);
}

std::vector<guint32> event_times;

void record_event_time(const nav_pointer_event &e)
{
    event_times.push_back(e.time_ms);
}

const pointer_mode_io recording_pointer = { test_now, record_event };

void ignore_grab(bool) {}

const host_command_io quiet_commands = [] {
    host_command_io io = {};
    io.grab_input_devices = ignore_grab;
    return io;
}();

using lines = std::vector<std::string>;

class Pointer : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        out.clear();
        clock_us = 1000 * G_USEC_PER_SEC;
        pointer_mode_set_io(&recording_pointer);
        record_host_messages(out);
        host_commands_set_io(&quiet_commands);
    }
    void TearDown() override
    {
        pointer_mode_reset();
        g_clear_handle_id(&overlay_inputs.pointer_hint_timer, g_source_remove);
        pointer_mode_set_io(nullptr);
        host_messages_set_io(nullptr);
        host_commands_set_io(nullptr);
        OverlayTest::TearDown();
    }

    // Pointer mode on at a place, without its messages.
    void start_at(double x, double y)
    {
        set_pointer_mode(true);
        overlay_inputs.pointer_x = x;
        overlay_inputs.pointer_y = y;
        out.clear();
    }

    lines keys(std::initializer_list<std::pair<uint32_t, int32_t>> events)
    {
        out.clear();
        for (auto [code, value] : events)
            handle_pointer_key(code, value);
        return out;
    }

    // One tick of the motion timer at a time after the hold began; the
    // timer's source goes when the tick ends it, as it would in the loop.
    bool tick_at(double seconds)
    {
        clock_us = pointer_mode_state().hold_started_at + std::llround(seconds * G_USEC_PER_SEC);
        guint source = pointer_mode_state().motion_timer;
        bool keep = pointer_motion_tick(nullptr);
        if (!keep && source)
            g_source_remove(source);
        return keep;
    }
};

TEST_F(Pointer, SwitchedOnAtTheBorderOrTheMiddleAndOff)
{
    set_pointer_mode(true);
    EXPECT_EQ(out, (lines{ "move 640 360 0 0", "INDICATOR 1" }));
    EXPECT_NE(overlay_inputs.pointer_hint_timer, 0u);

    struct {
        double scale;
        nav_border_rect border;
        double x, y;
        const char *event;
    } cases[] = {
        { 1, { true, 100, 200, 300, 50 }, 250, 225, "move 250 225 0 0" },
        { 1, { true, 100, 200, 301, 51 }, 250.5, 225.5, "move 250.5 225.5 0 0" },
        // Centres off the page come to its nearest pixel.
        { 1, { true, -500, 5000, 100, 10 }, 0, 719, "move 0 719 0 0" },
        // The page area in screen pixels; events in CSS pixels.
        { 1.5, {}, 960, 540, "move 640 360 0 0" },
        { 1.5, { true, 3000, 30, 10, 10 }, 1919, 35, "move 1279.33 23.3333 0 0" },
    };
    for (const auto &c : cases) {
        options.scara = c.scale;
        take_border_target(c.border);
        set_pointer_mode(false);
        out.clear();
        set_pointer_mode(true);
        EXPECT_EQ(overlay_inputs.pointer_x, c.x);
        EXPECT_EQ(overlay_inputs.pointer_y, c.y);
        EXPECT_EQ(out, (lines{ c.event, "INDICATOR 1" }));
    }

    // Off: a held button let go of, arrows forgotten, the hint gone, the
    // place kept.
    handle_pointer_key(KEY_ENTER, 1);
    handle_pointer_key(KEY_UP, 1);
    out.clear();
    set_pointer_mode(false);
    EXPECT_EQ(out, (lines{ "up 1279.33 19.3333", "INDICATOR 0" }));
    EXPECT_FALSE(pointer_mode_state().button_held || pointer_mode_state().held_up);
    EXPECT_EQ(overlay_inputs.pointer_hint_timer, 0u);
    EXPECT_EQ(overlay_inputs.pointer_y, 29);
    EXPECT_FALSE(tick_at(0.1));
}

TEST_F(Pointer, EventTimesAreMillisecondsIn32Bits)
{
    const pointer_mode_io timed = { test_now, record_event_time };
    pointer_mode_set_io(&timed);
    clock_us = (gint64{ 1 } << 32) * 1000 + 7999;
    set_pointer_mode(true);
    EXPECT_EQ(event_times, std::vector<guint32>{ 7 });
}

TEST_F(Pointer, ClampedToThePageAndScrollingBeyond)
{
    struct {
        double scale, x, y, dx, dy, to_x, to_y;
        lines events;
    } cases[] = {
        { 1, 1275, 100, 10, 0, 1279, 100, { "move 1279 100 4 0", "scroll 1279 100 -6 -0" } },
        { 1, 3, 3, -5, -5, 0, 0, { "move 0 0 -3 -3", "scroll 0 0 2 2" } },
        // Pushing at the bottom scrolls without moving.
        { 1, 640, 719, 0, 8, 640, 719, { "scroll 640 719 -0 -8" } },
        { 1, 640, 700, 0.5, -0.25, 640.5, 699.75, { "move 640.5 699.75 0.5 -0.25" } },
        { 1.5, 960, 1079, 0, 3, 960, 1079, { "scroll 640 719.333 -0 -2" } },
        { 1.5, 0, 900, -6, 6, 0, 906, { "move 0 604 0 4", "scroll 0 604 4 -0" } },
        // What is not a number moves nothing.
        { 1, 10, 10, NAN, INFINITY, 10, 10, {} },
        { 1, 10, 10, 1, -INFINITY, 11, 10, { "move 11 10 1 0" } },
    };
    for (const auto &c : cases) {
        options.scara = c.scale;
        start_at(c.x, c.y);
        move_pointer(c.dx, c.dy);
        EXPECT_EQ(overlay_inputs.pointer_x, c.to_x) << c.x << "," << c.y;
        EXPECT_EQ(overlay_inputs.pointer_y, c.to_y) << c.x << "," << c.y;
        EXPECT_EQ(out, c.events) << c.x << "," << c.y;
    }
}

TEST_F(Pointer, SpeedRampsUpWhileAnArrowIsHeld)
{
    start_at(0, 100);
    EXPECT_EQ(keys({ { KEY_RIGHT, 1 } }), (lines{ "move 4 100 4 0" }));
    EXPECT_NE(pointer_mode_state().motion_timer, 0u);
    // held seconds -> x: 100 CSS px/s to 0.25 s, 650 at 0.65 s, 1200 from
    // 1.05 s on.
    struct {
        double at, x;
    } ticks[] = {
        { 0.25, 29 }, { 0.65, 289 }, { 1.05, 769 }, { 1.25, 1009 }, { 1.26, 1021 },
    };
    for (const auto &t : ticks) {
        EXPECT_TRUE(tick_at(t.at));
        EXPECT_NEAR(overlay_inputs.pointer_x, t.x, 1e-6) << t.at;
    }
    // Autorepeats change nothing; the release reports the place.
    EXPECT_EQ(keys({ { KEY_RIGHT, 2 }, { KEY_RIGHT, 0 } }), (lines{ "INDICATOR-LA 1021 100" }));
    EXPECT_FALSE(tick_at(1.3));
    EXPECT_EQ(pointer_mode_state().motion_timer, 0u);

    // At scale 1.5 the step is 6 and the speeds are in CSS pixels.
    options.scara = 1.5;
    start_at(0, 100);
    keys({ { KEY_DOWN, 1 } });
    EXPECT_EQ(overlay_inputs.pointer_y, 106);
    EXPECT_TRUE(tick_at(0.2));
    EXPECT_NEAR(overlay_inputs.pointer_y, 106 + 0.2 * 150, 1e-6);
    // A tick at 1.9 s with the pointer put back, then 0.1 s at full speed.
    const double y = overlay_inputs.pointer_y;
    EXPECT_TRUE(tick_at(1.9));
    overlay_inputs.pointer_y = y;
    EXPECT_TRUE(tick_at(2));
    EXPECT_NEAR(overlay_inputs.pointer_y, 136 + 0.1 * 1800, 1e-6);
}

TEST_F(Pointer, HeldAgainstTheEdgeScrollsAtThePointerSpeed)
{
    start_at(640, 719);
    EXPECT_EQ(keys({ { KEY_DOWN, 1 } }), (lines{ "scroll 640 719 -0 -4" }));
    out.clear();
    tick_at(0.1);
    tick_at(2);
    EXPECT_EQ(out, (lines{ "scroll 640 719 -0 -10", "scroll 640 719 -0 -2280" }));
}

TEST_F(Pointer, DiagonalsAndOppositeArrows)
{
    start_at(500, 300);
    keys({ { KEY_DOWN, 1 }, { KEY_RIGHT, 1 } });
    EXPECT_EQ(overlay_inputs.pointer_x, 504);
    EXPECT_EQ(overlay_inputs.pointer_y, 304);
    EXPECT_TRUE(tick_at(0.1)); // both axes at full speed
    EXPECT_NEAR(overlay_inputs.pointer_x, 514, 1e-6);
    EXPECT_NEAR(overlay_inputs.pointer_y, 314, 1e-6);

    // Left and Right cancel; Down still moves.
    keys({ { KEY_LEFT, 1 } });
    EXPECT_TRUE(tick_at(0.2));
    EXPECT_NEAR(overlay_inputs.pointer_x, 510, 1e-6);
    EXPECT_NEAR(overlay_inputs.pointer_y, 324, 1e-6);
    // Without Down they stop the pointer and the timer.
    keys({ { KEY_DOWN, 0 } });
    out.clear();
    EXPECT_FALSE(tick_at(0.3));
    EXPECT_EQ(pointer_mode_state().motion_timer, 0u);
    EXPECT_TRUE(out.empty());
    keys({ { KEY_LEFT, 2 }, { KEY_RIGHT, 2 } });
    EXPECT_EQ(pointer_mode_state().motion_timer, 0u);

    // Letting go of Left: Right moves again from that moment, at the speed
    // of the whole hold.
    clock_us = pointer_mode_state().hold_started_at + 2 * G_USEC_PER_SEC;
    EXPECT_EQ(keys({ { KEY_LEFT, 0 } }), (lines{ "INDICATOR-LA 510 324" }));
    EXPECT_NE(pointer_mode_state().motion_timer, 0u);
    EXPECT_TRUE(tick_at(2.01));
    EXPECT_NEAR(overlay_inputs.pointer_x, 522, 1e-6);
}

TEST_F(Pointer, OnlyPressReleaseAndRepeatCount)
{
    start_at(500, 300);
    // A value only "tasta" can give holds nothing.
    EXPECT_TRUE(keys({ { KEY_UP, 5 }, { KEY_ENTER, -1 }, { KEY_UP, 2 } }).empty());
    EXPECT_FALSE(pointer_mode_state().held_up || pointer_mode_state().button_held);
    EXPECT_EQ(pointer_mode_state().motion_timer, 0u);
    EXPECT_TRUE(keys({ { KEY_BLUE, 1 }, { KEY_A, 1 } }).empty());
}

TEST_F(Pointer, ConfirmKeysClickAndDrag)
{
    start_at(500, 300);
    EXPECT_EQ(keys({ { KEY_OK, 1 } }), (lines{ "move 500 300 0 0", "down 500 300 b1" }));
    // Repeats and the other confirm keys' presses do not press again.
    EXPECT_TRUE(keys({ { KEY_OK, 2 }, { KEY_ENTER, 1 }, { KEY_SELECT, 1 } }).empty());
    EXPECT_EQ(keys({ { KEY_LEFT, 1 } }), (lines{ "move 496 300 -4 0 b1" }));
    EXPECT_TRUE(tick_at(0.1));
    EXPECT_EQ(out.back(), "move 486 300 -10 0 b1");
    EXPECT_EQ(keys({ { KEY_LEFT, 0 }, { KEY_ENTER, 0 }, { KEY_OK, 0 } }),
              (lines{ "INDICATOR-LA 486 300", "up 486 300" }));
    EXPECT_FALSE(pointer_mode_state().button_held);
}

TEST_F(Pointer, HidingLetsGoOfTheButton)
{
    start_at(500, 300);
    keys({ { KEY_OK, 1 }, { KEY_DOWN, 1 } });
    out.clear();
    hide_browser();
    EXPECT_EQ(out, (lines{ "up 500 304", "ASCUNS" }));
    EXPECT_FALSE(pointer_mode_state().button_held || pointer_mode_state().held_down);
    EXPECT_TRUE(overlay_inputs.pointer_on);
    // The release that comes after showing again finds nothing held.
    out.clear();
    show_browser();
    EXPECT_EQ(keys({ { KEY_OK, 0 } }), lines{});
    hide_browser();
    EXPECT_EQ(out, lines{ "ASCUNS" });
}

TEST_F(Pointer, TheArrowMovesOnTheScreen)
{
    const uint32_t black = 0xff000000;
    options.latime = 320;
    options.inaltime = 240;
    make_shown_page(320, 240, [](int x, int y) { return argb(255, x & 0xff, y & 0xff, 7); });
    start_at(100, 100);
    refresh_overlays();
    EXPECT_EQ(at(100, 100), black);
    move_pointer(50, 20);
    EXPECT_EQ(at(150, 120), black);
    EXPECT_TRUE(compositor_state().pointer_rect_valid);
    EXPECT_EQ(compositor_state().pointer_rect.x, 150);
    // The old arrow is gone: only the new one differs from the page.
    g_autofree uint8_t *drawn = static_cast<uint8_t *>(g_memdup2(screen.pixels, screen.size));
    uint32_t *words = reinterpret_cast<uint32_t *>(drawn);
    for (int y = 120; y < 120 + 38; y++)
        for (int x = 150; x < 150 + 24; x++)
            words[y * 320 + x] = argb(255, x & 0xff, y & 0xff, 7);
    uint8_t *shown = screen.pixels;
    screen.pixels = drawn;
    EXPECT_TRUE(shows_page_only());
    screen.pixels = shown;

    // Pushed into the corner the arrow is cut at the screen's edge.
    move_pointer(5000, 5000);
    EXPECT_EQ(at(319, 239), black);
    EXPECT_EQ(compositor_state().pointer_rect.width, 1);
    EXPECT_EQ(compositor_state().pointer_rect.height, 1);

    // Off: the page again.
    set_pointer_mode(false);
    EXPECT_TRUE(shows_page_only());
}

TEST_F(Pointer, NoWebViewNoEvents)
{
    pointer_mode_set_io(nullptr);
    set_pointer_mode(true);
    handle_pointer_key(KEY_OK, 1);
    handle_pointer_key(KEY_UP, 1);
    EXPECT_TRUE(pointer_mode_state().button_held);
    EXPECT_EQ(overlay_inputs.pointer_y, 356);
    EXPECT_EQ(out, (lines{ "INDICATOR 1" }));
}

} // namespace
