// The compositor: device pixels, pixel arithmetic, the damage list, when
// overlays may be drawn, their order and placement, and restoring what they
// covered from the page.
#include "compositor/overlays.h"
#include "overlays/overlay-pixels.h"
#include "overlays/overlay-test-screen.h"
#include "overlays/volume-display.h"

#include <vector>

namespace {

class Compositor : public OverlayTest {};

// An image of one colour, owned by the test.
nav_overlay_image *solid_image(int width, int height, uint32_t colour)
{
    nav_overlay_image *image = new_overlay_image(width, height);
    fill_image_rect(image, 0, 0, width, height, colour);
    return image;
}

uint32_t gradient(int x, int y)
{
    return argb(255, x & 0xff, y & 0xff, (x + y) & 0xff);
}

TEST_F(Compositor, DevicePixels)
{
    struct {
        double scale, length;
        int pixels;
    } cases[] = {
        { 1.5, 1, 2 },   { 1.5, 2, 3 },   { 1.5, 2.5, 4 }, { 1.5, 4, 6 },
        { 1.5, 24, 36 }, { 1.0, 1.5, 2 }, { 1.0, 2.5, 3 }, { 1.0, 4, 4 },
        { 1.0, 0.2, 1 }, { 1.0, 0, 1 },   { 1.0, -3, 1 },  { 4.0, 200, 800 },
    };
    for (const auto &c : cases) {
        options.scara = c.scale;
        EXPECT_EQ(device_px(c.length), c.pixels) << c.scale << " x " << c.length;
    }
}

TEST_F(Compositor, LuminanceAndBlending)
{
    EXPECT_EQ(luminance(0xffffffff), 255u);
    EXPECT_EQ(luminance(0xff000000), 0u);
    EXPECT_EQ(luminance(argb(0, 100, 0, 0)), 77u * 100 >> 8);
    EXPECT_EQ(luminance(0xffffbe28), (77u * 255 + 150 * 190 + 29 * 40) >> 8);

    uint32_t under = argb(0x12, 10, 200, 30), colour = argb(0x34, 250, 0, 90);
    EXPECT_EQ(blend_argb(under, colour, 255), argb(255, 250, 0, 90));
    EXPECT_EQ(blend_argb(under, colour, 0), argb(255, 10, 200, 30));
    // (250 x 96 + 10 x 159 + 127) / 255 = 100, (200 x 159 + 127) / 255 = 125,
    // (90 x 96 + 30 x 159 + 127) / 255 = 53.
    EXPECT_EQ(blend_argb(under, colour, 96), argb(255, 100, 125, 53));
}

TEST_F(Compositor, PagePixelUnderScreenPosition)
{
    set_page(20, 10, gradient);
    uint32_t pixel = 0;
    EXPECT_TRUE(page_pixel_at(19, 9, &pixel));
    EXPECT_EQ(pixel, gradient(19, 9));
    EXPECT_FALSE(page_pixel_at(20, 0, &pixel));
    EXPECT_FALSE(page_pixel_at(0, 10, &pixel));
    EXPECT_FALSE(page_pixel_at(-1, 0, &pixel));
    run.copy_upscale = true;
    EXPECT_TRUE(page_pixel_at(29, 14, &pixel));
    EXPECT_EQ(pixel, gradient(19, 9));
    EXPECT_FALSE(page_pixel_at(30, 0, &pixel));
    g_clear_pointer(&page_buffer.pixels, g_free);
    EXPECT_FALSE(page_pixel_at(0, 0, &pixel));
}

TEST_F(Compositor, DamageIsClippedAndBounded)
{
    make_screen(100, 50);
    add_damage(-10, -5, 30, 20);
    add_damage(90, 40, 50, 50);
    add_damage(100, 0, 5, 5);  // right of the screen
    add_damage(10, 10, 0, 5);  // empty
    add_damage(10, 10, 5, -1); // empty
    ASSERT_EQ(damage_list().count, 2);
    EXPECT_EQ(damage_list().rects[0].x, 0);
    EXPECT_EQ(damage_list().rects[0].width, 20);
    EXPECT_EQ(damage_list().rects[0].height, 15);
    EXPECT_EQ(damage_list().rects[1].x, 90);
    EXPECT_EQ(damage_list().rects[1].width, 10);
    EXPECT_EQ(damage_list().rects[1].height, 10);
    // Near the int limits the sum must not wrap into the screen.
    add_damage(G_MAXINT - 1, 0, 10, 10);
    add_damage(0, 0, G_MAXINT, G_MAXINT);
    EXPECT_EQ(damage_list().count, 3);
    for (int i = 0; i < 20; i++)
        add_damage(i, i, 2, 2);
    EXPECT_EQ(damage_list().count, NAV_MAX_DAMAGE);
    EXPECT_EQ(damage_list().rects[15].x, 12);
}

TEST_F(Compositor, WhenOverlaysMayBeDrawn)
{
    EXPECT_FALSE(overlays_allowed()); // no screen yet
    make_screen(10, 10);
    EXPECT_TRUE(overlays_allowed());
    run.hidden = true;
    EXPECT_FALSE(overlays_allowed()); // the framebuffer belongs to the host
    screen.fb_in_use = false;
    EXPECT_TRUE(overlays_allowed()); // a canvas is drawn on even while hidden
    run.hidden = false;
    options.hbbtv = true;
    EXPECT_FALSE(overlays_allowed());
}

TEST_F(Compositor, NothingIsDrawnWhileNotAllowed)
{
    make_shown_page(200, 100, gradient);
    compositor_use_volume_image_for_tests(solid_image(30, 10, 0xff0000ff));
    overlay_inputs.pointer_on = true;
    run.hidden = true;
    refresh_overlays();
    draw_overlays_if_allowed(false);
    run.hidden = false;
    EXPECT_TRUE(shows_page_only());
    EXPECT_EQ(damage_list().count, 0);
    options.hbbtv = true;
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
}

TEST_F(Compositor, StackingAndPlacement)
{
    const nav_compositor_state &drawn = compositor_state();
    make_shown_page(200, 100, gradient);
    // A label wider than the screen, put in its record by the test: with
    // pointer mode on, a focused field shows "scrie-indicator".
    labels_use_image_for_tests("scrie-indicator", solid_image(300, 20, 0xff00ff00));
    overlay_inputs.field_focused = true;
    compositor_use_volume_image_for_tests(solid_image(50, 90, 0xff0000ff));
    overlay_inputs.pointer_on = true;
    overlay_inputs.pointer_x = 150.9;
    overlay_inputs.pointer_y = 60;
    draw_overlays_if_allowed(false);

    // Label wider than the screen: at x 0, cut at the right; above the
    // bottom by device_px(24).
    EXPECT_EQ(drawn.label_image, labels_state().labels[1].image);
    EXPECT_EQ(drawn.label_x, 0);
    EXPECT_EQ(drawn.label_y, 100 - 20 - 24);
    EXPECT_EQ(at(0, 56), 0xff00ff00u);
    EXPECT_EQ(at(10, 75), 0xff00ff00u);
    // Volume display: 40 from the right, 30 from the top unless it would
    // not fit, then higher; over the label where they meet.
    EXPECT_EQ(drawn.volume_x, 200 - 50 - 40);
    EXPECT_EQ(drawn.volume_y, 10);
    EXPECT_EQ(at(110, 60), 0xff0000ffu);
    EXPECT_EQ(at(109, 60), 0xff00ff00u);
    // The pointer on top of both, its tip at the truncated position.
    EXPECT_EQ(at(150, 60), 0xff000000u);
    EXPECT_EQ(at(151, 61), 0xff000000u); // cells of device_px(2) = 2
    EXPECT_EQ(at(152, 60), 0xff0000ffu); // the arrow's first row is one cell
    EXPECT_TRUE(drawn.pointer_rect_valid);
    EXPECT_EQ(drawn.pointer_rect.x, 150);
    EXPECT_EQ(drawn.pointer_rect.width, 24);
    EXPECT_EQ(drawn.pointer_rect.height, 38);

    ASSERT_EQ(damage_list().count, 2);
    EXPECT_EQ(damage_list().rects[0].width, 200);
    EXPECT_EQ(damage_list().rects[1].x, 110);
    EXPECT_EQ(damage_list().rects[1].height, 90);

    // Taller than the screen: placed at the top.
    compositor_use_volume_image_for_tests(solid_image(20, 130, 0xff0000ff));
    refresh_overlays();
    EXPECT_EQ(drawn.volume_y, 0);
    EXPECT_EQ(at(150, 99), 0xff0000ffu);

    // Everything gone: the page again, and nothing to restore next time.
    compositor_use_volume_image_for_tests(nullptr);
    overlay_inputs.field_focused = false;
    overlay_inputs.pointer_on = false;
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
    EXPECT_EQ(damage_list().count, 0);
    EXPECT_FALSE(drawn.pointer_rect_valid);
    EXPECT_EQ(drawn.label_image, nullptr);
}

TEST_F(Compositor, LabelChoice)
{
    const nav_compositor_state &drawn = compositor_state();
    make_shown_page(64, 64, gradient);
    const char *keys[] = { "scrie", "scrie-indicator", "fara-camp", "indicator" };
    for (int i = 0; i < 4; i++) {
        labels_use_image_for_tests(keys[i], solid_image(4, 4, 0xff000000 | i));
        ASSERT_STREQ(labels_state().labels[i].key, keys[i]);
    }
    struct {
        bool field, pointer, pointer_hint, field_hint;
        int shown;
    } cases[] = {
        { false, false, false, false, -1 }, { true, false, false, false, 0 },
        { true, true, false, false, 1 },    { true, true, true, false, 3 },
        { false, true, true, false, 3 },    { false, false, true, false, -1 },
        { true, true, true, true, 2 },      { false, false, false, true, 2 },
    };
    for (const auto &c : cases) {
        overlay_inputs.field_focused = c.field;
        overlay_inputs.pointer_on = c.pointer;
        overlay_inputs.pointer_hint_timer = c.pointer_hint ? 1 : 0;
        overlay_inputs.no_field_hint_timer = c.field_hint ? 1 : 0;
        overlay_inputs.pointer_x = 0; // the arrow away from the label
        refresh_overlays();
        EXPECT_EQ(drawn.label_image, c.shown < 0 ? nullptr : labels_state().labels[c.shown].image)
            << c.field << c.pointer << c.pointer_hint << c.field_hint;
    }
    overlay_inputs.pointer_hint_timer = 0;
    overlay_inputs.no_field_hint_timer = 0;
}

TEST_F(Compositor, FramesRedrawWithoutRestoring)
{
    const nav_compositor_state &drawn = compositor_state();
    make_shown_page(100, 60, gradient);
    compositor_use_volume_image_for_tests(solid_image(10, 10, 0xff0000ff));
    refresh_overlays();
    ASSERT_EQ(damage_list().count, 1);
    // A frame repaints the page (the whole of it here) and the overlays are
    // drawn again over it; the damage list then holds this pass's only.
    copy_page_to_screen(nullptr, 0);
    draw_overlays_if_allowed(false);
    EXPECT_EQ(damage_list().count, 1);
    EXPECT_EQ(at(55, 35), 0xff0000ffu);
    // Without a page buffer nothing is restored; the pointer's rectangle
    // is forgotten all the same.
    overlay_inputs.pointer_on = true;
    refresh_overlays();
    EXPECT_TRUE(drawn.pointer_rect_valid);
    g_clear_pointer(&page_buffer.pixels, g_free);
    overlay_inputs.pointer_on = false;
    refresh_overlays();
    EXPECT_FALSE(drawn.pointer_rect_valid);
    EXPECT_EQ(at(55, 35), 0xff0000ffu);
}

TEST_F(Compositor, RestoredThroughTheEnlargement)
{
    const nav_compositor_state &drawn = compositor_state();
    options.scara = 1.5;
    run.copy_upscale = true;
    make_screen(150, 90);
    set_page(100, 60, gradient);
    copy_page_to_screen(nullptr, 0);
    compositor_use_volume_image_for_tests(solid_image(37, 13, 0xff0000ff));
    overlay_inputs.pointer_on = true;
    overlay_inputs.pointer_x = 101;
    overlay_inputs.pointer_y = 41;
    refresh_overlays();
    EXPECT_EQ(at(drawn.volume_x, drawn.volume_y), 0xff0000ffu);
    EXPECT_EQ(at(101, 41), 0xff000000u);
    EXPECT_FALSE(shows_page_only());
    compositor_use_volume_image_for_tests(nullptr);
    overlay_inputs.pointer_on = false;
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
}

TEST_F(Compositor, VolumeDisplayTimedFromTheLastCommand)
{
    const nav_compositor_state &drawn = compositor_state();
    make_shown_page(400, 100, gradient);
    show_volume_display(30, false, 600);
    guint first = drawn.volume_timer;
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(drawn.volume_image);
    show_volume_display(70, false, 500);
    EXPECT_NE(drawn.volume_timer, first);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, first), nullptr);
    EXPECT_FALSE(shows_page_only());

    gint64 start = g_get_monotonic_time();
    while (drawn.volume_timer && g_get_monotonic_time() - start < 10 * G_USEC_PER_SEC)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(drawn.volume_timer, 0u);
    EXPECT_GE(g_get_monotonic_time() - start, 450 * 1000);
    EXPECT_EQ(drawn.volume_image, nullptr);
    EXPECT_TRUE(shows_page_only());

    // HbbTV mode: neither display nor timer.
    options.hbbtv = true;
    show_volume_display(50, false, 1000);
    EXPECT_EQ(drawn.volume_image, nullptr);
    EXPECT_EQ(drawn.volume_timer, 0u);
}

TEST_F(Compositor, OverlayImagesOwnTheirPixels)
{
    EXPECT_EQ(new_overlay_image(0, 5), nullptr);
    EXPECT_EQ(new_overlay_image(5, -1), nullptr);
    EXPECT_EQ(new_overlay_image(int64_t{ G_MAXINT } + 1, 1), nullptr);
    g_autoptr(nav_overlay_image) image = new_overlay_image(3, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels[5], 0u);
    fill_image_rect(image, -5, 1, 7, 10, 0xff123456);
    std::vector<uint32_t> expected = { 0, 0, 0, 0xff123456, 0xff123456, 0 };
    EXPECT_EQ(std::vector<uint32_t>(image->pixels, image->pixels + 6), expected);
    fill_image_rect(image, 2, 0, -4, 2, 1); // empty, also with x beyond the start
    EXPECT_EQ(std::vector<uint32_t>(image->pixels, image->pixels + 6), expected);
}

} // namespace
