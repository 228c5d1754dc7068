// The focus border: geometry messages to screen rectangles (hostile ones
// included), the four shapes at exact pixels, the automatic colour with its
// hysteresis, and the pulse.
#include "compositor/overlays.h"
#include "host/test-host-messages.h"
#include "input/border-geometry.h"
#include "input/key-timing.h"
#include "overlays/overlay-pixels.h"
#include "overlays/overlay-test-screen.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t yellow = 0xffffbe28, dark_blue = 0xff1e3c9b;
constexpr uint32_t dark_outline = 0xff101010, light_outline = 0xfff0f0f0;

uint32_t page_colour(int x, int y)
{
    return argb(255, 0x40 + (x & 0x1f), 0x40 + (y & 0x1f), 0x50);
}

uint32_t grey(unsigned value)
{
    return argb(255, value, value, value);
}

class FocusBorder : public OverlayTest {
protected:
    void show_border(int shape, nav_border_rect rect)
    {
        run.border_on = true;
        run.border_shape = shape;
        take_border_target(rect);
        refresh_overlays();
    }
    // Screen pixel x, y is the page's own.
    bool page_at(int x, int y) const { return at(x, y) == page_colour(x, y); }
};

TEST_F(FocusBorder, GeometryMessageToScreenRectangle)
{
    struct {
        double scale;
        int width;
        const char *text;
        bool present;
        int x, y, w, h;
    } cases[] = {
        { 1, 1280, "100 100 200 50 1280", true, 100, 100, 200, 50 },
        { 1, 1280, "100.5 100.2 200 50 1280", true, 100, 100, 201, 51 },
        { 1, 1280, "10 20 30 40 640", true, 20, 40, 60, 80 },
        { 1.5, 1280, "10 20 30 40 1280", true, 15, 30, 45, 60 },
        { 1, 1280, "-10.5 -3 20 6 1280", true, -11, -3, 21, 6 },
        { 1, 1280, "-", false },
        { 1, 1280, "", false },
        { 1, 1280, "1 2 3 4", false },
        { 1, 1280, "1 2 3 4 5 6", false },
        { 1, 1280, "1  2 3 4 1280", false }, // two blanks make six pieces
        { 1, 1280, "0 0 0 10 1280", false },
        { 1, 1280, "0 0 10 -1 1280", false },
        { 1, 1280, "0 0 10 10 0.5", false },
        { 1, 1280, "a b c d e", false },
        // Far outside: the edges are held a screen's size around it.
        { 1, 1280, "99999 99999 99999 99999 1", true, 2560, 2560, 0, 0 },
        // Values beyond the clamp; on a page this wide the edges would not
        // fit in an int without holding them.
        { 1, 100000, "-50000 -1e300 100000 100000 1", true, -100000, -100000, 300000, 100000 },
    };
    for (const auto &c : cases) {
        options.scara = c.scale;
        options.latime = c.width;
        nav_border_rect rect = { true, 1, 1, 1, 1 };
        ASSERT_TRUE(border_rect_from_message(c.text, &rect)) << c.text;
        EXPECT_EQ(rect.present, c.present) << c.text;
        if (c.present)
            EXPECT_TRUE(rect.x == c.x && rect.y == c.y && rect.width == c.w && rect.height == c.h)
                << c.text << ": " << rect.x << " " << rect.y << " " << rect.width << " "
                << rect.height;
        else
            EXPECT_TRUE(rect.x == 0 && rect.y == 0 && rect.width == 0 && rect.height == 0);
    }
}

TEST_F(FocusBorder, NonFiniteGeometryIsIgnored)
{
    make_shown_page(400, 300, page_colour);
    run.border_on = true;
    take_border_geometry("100 100 50 50 1280");
    ASSERT_TRUE(border_target().present);
    const char *hostile[] = {
        "NaN 0 10 10 1280",   "0 0 Infinity 10 1280", "0 0 10 10 -Infinity",
        "1e999 0 10 10 1280", "0 nan 10 10 1280",
    };
    for (const char *text : hostile) {
        nav_border_rect rect;
        EXPECT_FALSE(border_rect_from_message(text, &rect)) << text;
        take_border_geometry(text);
        const nav_border_rect &border = border_target();
        EXPECT_TRUE(border.present && border.x == 100 && border.width == 50) << text;
    }
}

TEST_F(FocusBorder, OnlyChangedGeometryRedraws)
{
    make_shown_page(400, 300, page_colour);
    run.border_on = true;
    take_border_geometry("-"); // nothing present: nothing happens
    EXPECT_TRUE(shows_page_only());
    take_border_geometry("100 100 200 50 1280");
    EXPECT_EQ(at(94, 120), dark_outline);
    EXPECT_EQ(damage_list().count, 4);
    // The same text again draws nothing: a pixel put on the band stays.
    put_screen_pixel(screen.pixels, 96, 120, 0xff00ff00);
    take_border_geometry("100 100 200 50 1280");
    EXPECT_EQ(at(96, 120), 0xff00ff00u);
    take_border_geometry("100 100 200 51 1280");
    EXPECT_EQ(at(96, 120), yellow);
    // A commit takes the target away and the border with it.
    clear_border_target();
    EXPECT_FALSE(border_target().present);
    EXPECT_TRUE(shows_page_only());
}

TEST_F(FocusBorder, RectangleFrame)
{
    make_shown_page(400, 300, page_colour);
    show_border(0, { true, 100, 100, 200, 50 });
    // Across the left and right sides at y 120, and the top and bottom at
    // x 200: outline, three colour pixels, outline, one page pixel clear of
    // the element.
    EXPECT_TRUE(page_at(93, 120));
    EXPECT_EQ(at(94, 120), dark_outline);
    for (int x = 95; x <= 97; x++)
        EXPECT_EQ(at(x, 120), yellow) << x;
    EXPECT_EQ(at(98, 120), dark_outline);
    EXPECT_TRUE(page_at(99, 120));
    EXPECT_TRUE(page_at(300, 120));
    EXPECT_EQ(at(301, 120), dark_outline);
    EXPECT_EQ(at(302, 120), yellow);
    EXPECT_EQ(at(304, 120), yellow);
    EXPECT_EQ(at(305, 120), dark_outline);
    EXPECT_TRUE(page_at(306, 120));
    EXPECT_EQ(at(200, 94), dark_outline);
    EXPECT_EQ(at(200, 97), yellow);
    EXPECT_EQ(at(200, 98), dark_outline);
    EXPECT_TRUE(page_at(200, 99));
    EXPECT_TRUE(page_at(200, 150));
    EXPECT_EQ(at(200, 151), dark_outline);
    EXPECT_EQ(at(200, 152), yellow);
    EXPECT_EQ(at(200, 155), dark_outline);
    EXPECT_TRUE(page_at(200, 156));
    EXPECT_EQ(at(94, 94), dark_outline);
    EXPECT_EQ(at(95, 95), yellow);

    const nav_rect expected[] = {
        { 94, 94, 212, 5 }, { 94, 151, 212, 5 }, { 94, 99, 5, 52 }, { 301, 99, 5, 52 }
    };
    ASSERT_EQ(damage_list().count, 4);
    for (int i = 0; i < 4; i++) {
        const nav_rect &r = damage_list().rects[i];
        EXPECT_TRUE(r.x == expected[i].x && r.y == expected[i].y && r.width == expected[i].width
                    && r.height == expected[i].height)
            << i;
    }

    run.border_on = false;
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
}

TEST_F(FocusBorder, ThickFrameAtScaleOneAndAHalf)
{
    options.scara = 1.5;
    run.border_thickness = 2; // "gros": 4 CSS px, 6 device px; one = 2
    make_shown_page(400, 300, page_colour);
    show_border(0, { true, 100, 100, 200, 50 });
    EXPECT_TRUE(page_at(89, 120));
    EXPECT_EQ(at(90, 120), dark_outline);
    EXPECT_EQ(at(91, 120), yellow);
    EXPECT_EQ(at(96, 120), yellow);
    EXPECT_EQ(at(97, 120), dark_outline);
    EXPECT_TRUE(page_at(98, 120));
    EXPECT_TRUE(page_at(99, 120));
}

TEST_F(FocusBorder, RoundedFrame)
{
    make_shown_page(400, 300, page_colour);
    show_border(1, { true, 100, 100, 200, 50 });
    // Straight sides as the rectangle's.
    EXPECT_EQ(at(94, 120), dark_outline);
    EXPECT_EQ(at(96, 120), yellow);
    EXPECT_EQ(at(98, 120), dark_outline);
    EXPECT_TRUE(page_at(99, 120));
    // Corner of radius 9 centred at (103, 103): the page outside 9 and
    // inside 4, the colour ring between 5 and 8, blends on the edges.
    EXPECT_TRUE(page_at(94, 94));
    EXPECT_TRUE(page_at(100, 100));
    EXPECT_EQ(at(97, 100), yellow);
    // Three of four sub-samples on the outline, one on the colour.
    uint32_t mixed =
        argb(255, (3 * 0x10 + 0xff + 2) / 4, (3 * 0x10 + 0xbe + 2) / 4, (3 * 0x10 + 0x28 + 2) / 4);
    EXPECT_EQ(at(95, 99), mixed);
    EXPECT_EQ(at(99, 99), mixed);
    ASSERT_EQ(damage_list().count, 4);
    EXPECT_EQ(damage_list().rects[0].height, 9);
    EXPECT_EQ(damage_list().rects[2].width, 9);

    run.border_on = false;
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
}

TEST_F(FocusBorder, UnderlineStaysOnTheScreen)
{
    make_shown_page(400, 300, page_colour);
    // The element's bottom is the screen's last row: the bar overlaps it.
    show_border(2, { true, 50, 280, 100, 20 });
    EXPECT_TRUE(page_at(100, 294));
    EXPECT_EQ(at(100, 295), dark_outline);
    EXPECT_EQ(at(50, 297), dark_outline);
    EXPECT_EQ(at(51, 297), yellow);
    EXPECT_EQ(at(148, 297), yellow);
    EXPECT_EQ(at(149, 297), dark_outline);
    EXPECT_EQ(at(100, 299), dark_outline);
    ASSERT_EQ(damage_list().count, 1);
    EXPECT_EQ(damage_list().rects[0].y, 295);
    EXPECT_EQ(damage_list().rects[0].width, 100);

    // Below the element, one pixel clear of it.
    show_border(2, { true, 50, 100, 100, 20 });
    EXPECT_TRUE(page_at(100, 120));
    EXPECT_EQ(at(100, 121), dark_outline);
    EXPECT_EQ(at(100, 123), yellow);
    // Too narrow on the screen: nothing.
    show_border(2, { true, 398, 100, 100, 20 });
    EXPECT_TRUE(shows_page_only());
}

TEST_F(FocusBorder, TintIsComputedFromThePage)
{
    make_shown_page(400, 300, page_colour);
    show_border(3, { true, 10, 10, 20, 10 });
    EXPECT_TRUE(page_at(8, 15));
    EXPECT_EQ(at(9, 15), blend_argb(page_colour(9, 15), yellow, 96));
    EXPECT_EQ(at(30, 20), blend_argb(page_colour(30, 20), yellow, 96));
    EXPECT_TRUE(page_at(31, 20));
    // Drawn again after frames: never darker.
    draw_overlays_if_allowed(false);
    draw_overlays_if_allowed(false);
    EXPECT_EQ(at(20, 15), blend_argb(page_colour(20, 15), yellow, 96));
    // The pulse scales the alpha: 96 x 0.8 rounds to 77.
    run.border_pulse = 3;
    advance_border_pulse();
    refresh_overlays();
    EXPECT_EQ(at(20, 15), blend_argb(page_colour(20, 15), yellow, 77));
    compositor_reset();

    // No page buffer: no tint.
    make_screen(400, 300);
    g_clear_pointer(&page_buffer.pixels, g_free);
    refresh_overlays();
    EXPECT_EQ(at(20, 15), 0x11223344u);
}

TEST_F(FocusBorder, ClippedAtTheScreenEdge)
{
    make_shown_page(400, 300, page_colour);
    // Partly off the left edge: the frame runs along the edge.
    show_border(0, { true, -50, 100, 100, 50 });
    EXPECT_EQ(at(0, 120), dark_outline);
    EXPECT_EQ(at(1, 120), yellow);
    EXPECT_EQ(at(55, 120), dark_outline);
    // The visible outer part 11 wide is below 2T + 6: nothing.
    show_border(0, { true, -50, 100, 55, 50 });
    EXPECT_TRUE(shows_page_only());
    show_border(0, { true, -50, 100, 56, 50 });
    EXPECT_EQ(at(11, 120), dark_outline);
    // Nowhere near the screen.
    show_border(1, { true, 2560, 1440, 0, 0 });
    EXPECT_TRUE(shows_page_only());
}

TEST_F(FocusBorder, AutomaticColourWithHysteresis)
{
    run.border_colour = 6;
    unsigned level = 140;
    make_screen(400, 300);
    auto page = [&level](int, int) { return grey(level); };
    set_page(400, 300, page);
    copy_page_to_screen(nullptr, 0);
    // A new element: one threshold, 130.
    show_border(0, { true, 100, 100, 200, 50 });
    EXPECT_EQ(at(96, 120), dark_blue);
    EXPECT_EQ(at(94, 120), light_outline);
    EXPECT_FALSE(focus_border_state().auto_fresh);

    struct {
        unsigned level;
        uint32_t colour;
    } steps[] = {
        { 120, dark_blue }, { 150, dark_blue }, { 109, yellow },    { 140, yellow },
        { 150, yellow },    { 151, dark_blue }, { 110, dark_blue },
    };
    for (const auto &step : steps) {
        level = step.level;
        set_page(400, 300, page);
        copy_page_to_screen(nullptr, 0);
        draw_overlays_if_allowed(false);
        EXPECT_EQ(at(96, 120), step.colour) << step.level;
    }

    // A new element over 120 starts afresh: yellow.
    level = 120;
    set_page(400, 300, page);
    take_border_geometry("100 100 200 60 1280");
    EXPECT_EQ(at(96, 120), yellow);
    EXPECT_EQ(at(94, 120), dark_outline);
    // So does "chenar": the same element over 140 becomes dark blue.
    level = 140;
    set_page(400, 300, page);
    apply_border_settings(true, 6, 0, 1, 0);
    EXPECT_EQ(at(96, 120), dark_blue);

    // Without a page buffer the last decision holds and rounded corners
    // leave the screen outside the ring alone.
    make_screen(400, 300);
    g_clear_pointer(&page_buffer.pixels, g_free);
    show_border(1, { true, 100, 100, 200, 50 });
    EXPECT_EQ(at(96, 120), dark_blue);
    EXPECT_EQ(at(94, 94), 0x11223344u);
}

TEST_F(FocusBorder, PulseFactorsAndColours)
{
    struct {
        int pulse, period;
        std::vector<double> factors;
    } cases[] = {
        { 0, 1, { 1.0, 1.0 } },
        { 3, 5, { 1.0, 0.8, 0.6, 0.6, 0.8, 1.0 } },
        { 2, 10, { 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 } },
        { 1, 20, { 1.0, 0.95, 0.9 } },
    };
    for (const auto &c : cases) {
        run.border_pulse = c.pulse;
        restart_border_look();
        for (size_t tick = 0; tick < c.factors.size(); tick++) {
            // The pulse at step tick % period.
            if (tick > 0)
                advance_border_pulse();
            EXPECT_NEAR(pulse_factor(), c.factors[tick], 1e-9) << c.pulse << " " << tick;
        }
    }
    run.border_pulse = 3;
    restart_border_look();
    advance_border_pulse();
    // 255 x 0.8, 190 x 0.8, 40 x 0.8, each rounded.
    EXPECT_EQ(pulsed_border_colour(), argb(255, 204, 152, 32));
    advance_border_pulse();
    EXPECT_EQ(pulsed_border_colour(), argb(255, 153, 114, 24));
    EXPECT_EQ(border_outline_colour(), dark_outline); // from the unpulsed colour
}

TEST_F(FocusBorder, PulseTimerRedrawsTheBandAndWhatLiesAbove)
{
    make_shown_page(400, 300, page_colour);
    run.border_pulse = 3; // "rapid"
    apply_border_settings(true, 0, 0, 1, 3);
    take_border_target({ true, 100, 100, 200, 50 });
    refresh_overlays();
    ASSERT_NE(compositor_state().pulse_timer, 0u);
    EXPECT_EQ(at(96, 120), yellow); // first step after "chenar": 1.0
    // A volume display over the border's right side stays on top.
    nav_overlay_image *volume = new_overlay_image(100, 100);
    fill_image_rect(volume, 0, 0, 100, 100, 0xff0000ff);
    compositor_use_volume_image_for_tests(volume);
    refresh_overlays();
    ASSERT_EQ(compositor_state().volume_x, 400 - 100 - 40);
    EXPECT_EQ(at(302, 120), 0xff0000ffu);
    int damage = damage_list().count;

    auto wait_for_tick = [](int tick) {
        gint64 start = g_get_monotonic_time();
        while (focus_border_state().pulse_tick != tick
               && g_get_monotonic_time() - start < 10 * G_USEC_PER_SEC)
            g_main_context_iteration(nullptr, TRUE);
        return focus_border_state().pulse_tick == tick;
    };
    ASSERT_TRUE(wait_for_tick(1));
    EXPECT_EQ(at(96, 120), argb(255, 204, 152, 32));
    EXPECT_EQ(at(94, 120), dark_outline);
    EXPECT_EQ(at(302, 120), 0xff0000ffu);
    EXPECT_EQ(damage_list().count, damage);
    ASSERT_TRUE(wait_for_tick(2));
    EXPECT_EQ(at(96, 120), argb(255, 153, 114, 24));

    // Switched off: the timer stops at its next tick.
    run.border_on = false;
    refresh_overlays();
    gint64 start = g_get_monotonic_time();
    while (compositor_state().pulse_timer && g_get_monotonic_time() - start < 10 * G_USEC_PER_SEC)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(compositor_state().pulse_timer, 0u);
    compositor_use_volume_image_for_tests(nullptr);
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
}

// Runs the main loop until the pulse timer has stopped, 2 s at most.
bool pulse_stops()
{
    gint64 start = g_get_monotonic_time();
    while (compositor_state().pulse_timer && g_get_monotonic_time() - start < 2 * G_USEC_PER_SEC)
        g_main_context_iteration(nullptr, TRUE);
    return compositor_state().pulse_timer == 0;
}

TEST_F(FocusBorder, PulseStopsWhenThereIsNothingToPulse)
{
    struct {
        const char *why;
        void (*change)();
    } cases[] = {
        { "border gone", [] { take_border_geometry("-"); } },
        { "pulse off", [] { apply_border_settings(true, 0, 0, 1, 0); } },
        { "hidden", [] { run.hidden = true; } },
        { "HbbTV", [] { options.hbbtv = true; } },
    };
    for (const auto &c : cases) {
        reset_state();
        make_shown_page(400, 300, page_colour);
        apply_border_settings(true, 0, 0, 1, 3);
        take_border_geometry("100 100 200 50 1280");
        ASSERT_NE(compositor_state().pulse_timer, 0u) << c.why;
        c.change();
        // No tick may draw from now on: a pixel put on the band stays.
        put_screen_pixel(screen.pixels, 96, 120, 0xff00ff00);
        EXPECT_TRUE(pulse_stops()) << c.why;
        EXPECT_EQ(at(96, 120), 0xff00ff00u) << c.why;
    }
}

TEST_F(FocusBorder, KeyLatencyToTheBorderFromTheTrackerChannel)
{
    std::vector<std::string> sent;
    record_host_messages(sent);
    JSCContext *context = jsc_context_new();
    auto post = [&](JSCValue *message) {
        sent.clear();
        on_border_geometry(nullptr, message, nullptr);
        g_object_unref(message);
        return sent;
    };
    auto text = [&](const char *geometry) { return jsc_value_new_string(context, geometry); };
    using lines = std::vector<std::string>;
    make_shown_page(400, 300, page_colour);
    run.border_on = true;

    // A key press moves the border: reported once for the press.
    static gint64 clock_us;
    clock_us = 1000 * G_USEC_PER_SEC;
    key_timing_set_clock([] { return clock_us; });
    start_key_timing();
    clock_us += 40 * 1000;
    lines first = post(text("100 100 200 50 1280"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0] == "TIMP tasta-chenar 40" || first[0] == "TIMP tasta-chenar 41")
        << first[0];
    EXPECT_EQ(post(text("100 120 200 50 1280")), lines{});
    // The next press: the same geometry again is no move, nor is a message
    // that is not text.
    start_key_timing();
    EXPECT_EQ(post(text("100 120 200 50 1280")), lines{});
    EXPECT_EQ(post(jsc_value_new_number(context, 5)), lines{});
    // The border going away counts.
    lines gone = post(text("-"));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].rfind("TIMP tasta-chenar ", 0), 0u) << gone[0];
    EXPECT_FALSE(border_target().present);
    // Without a measurement a move reports nothing.
    key_timing_reset();
    EXPECT_EQ(post(text("100 100 200 50 1280")), lines{});
    EXPECT_TRUE(border_target().present);

    key_timing_reset();
    key_timing_set_clock(nullptr);
    g_object_unref(context);
    host_messages_set_io(nullptr);
}

} // namespace
