// Labels, the volume display and the pointer arrow, drawn with the system's
// DejaVu Sans Bold: sizes, colours, the text entries, glyph bitmaps of both
// row orders, and clipping.
#include "host/test-host-messages.h"
#include "overlays/overlay-font.h"
#include "overlays/overlay-pixels.h"
#include "overlays/overlay-test-screen.h"
#include "overlays/pointer-image.h"
#include "overlays/volume-display.h"
#include "web/focused-field.h"

#include <string>
#include <vector>

namespace {

// The first two must equal the constants in new_framed_box, because the tests compare whole ARGB
// values; a new box colour has to be changed in both places.
constexpr uint32_t frame_colour = 0xfff5b83d, inside_colour = 0xff1c2638, white = 0xffffffff;
constexpr uint32_t track_colour = 0xff4a5468, cross_colour = 0xffeb2828;

// Adds a way to fill the text option by hand to the shared fixture, whose reset before and after
// each test frees the array again.
class Overlays : public OverlayTest {
protected:
    void set_texts(std::vector<std::string> entries)
    {
        g_strfreev(options.text);
        // The extra zeroed slot is the nullptr that ends the array; g_strfreev stops there, both
        // here on the next call and in the fixture's reset.
        options.text = g_new0(gchar *, entries.size() + 1);
        for (size_t i = 0; i < entries.size(); i++)
            options.text[i] = g_strdup(entries[i].c_str());
    }
    static std::string entry(const char *key, const char *text)
    {
        // The encoded text is freed when the function returns, by which time the returned string
        // holds its own copy.
        g_autofree gchar *encoded =
            g_base64_encode(reinterpret_cast<const guchar *>(text), strlen(text));
        return std::string(key) + "=" + encoded;
    }
};

uint32_t pixel(const nav_overlay_image *image, int x, int y)
{
    // Rows follow each other without padding, so the width is also the row step. Nothing is
    // checked: x and y must lie inside the image.
    return image->pixels[y * image->width + x];
}

// Every pixel of the box inside the frame is the inside colour blended
// towards white.
bool only_text_inside(const nav_overlay_image *image, int frame, bool *some_white)
{
    for (int y = frame; y < image->height - frame; y++)
        for (int x = frame; x < image->width - frame; x++) {
            uint32_t p = pixel(image, x, y);
            unsigned red = (p >> 16) & 0xff, green = (p >> 8) & 0xff, blue = p & 0xff;
            // White has the highest value in each channel, so blending the inside colour towards
            // it can only raise red, green and blue. A channel below 1c, 26 or 38 therefore comes
            // from some other colour. The flag is only ever set here, so the caller starts it at
            // false.
            if (p >> 24 != 0xff || red < 0x1c || green < 0x26 || blue < 0x38)
                return false;
            *some_white |= p == white;
        }
    return true;
}

TEST_F(Overlays, FontMetricsOfTheSystemFont)
{
    nav_font_metrics metrics;
    // The size must be set before anything is measured, since measure_text uses the face as it was
    // last sized and gives 0 while no face is ready.
    ASSERT_TRUE(set_overlay_font_size(&metrics));
    // DejaVu Sans Bold at 20 pixels.
    EXPECT_EQ(metrics.px, 20);
    EXPECT_EQ(metrics.frame, 2);
    EXPECT_EQ(metrics.ascender, 19);
    EXPECT_EQ(metrics.descender, 5);
    EXPECT_EQ(measure_text("100"), 42);
    EXPECT_EQ(measure_text(""), 0);
    // 20 x 1.5 + 0.5 truncates to 30, and 30 / 12 still gives a frame of 2; at scale 4 the font is
    // 80 and the frame 80 / 12 = 6.
    options.scara = 1.5;
    ASSERT_TRUE(set_overlay_font_size(&metrics));
    EXPECT_EQ(metrics.px, 30);
    EXPECT_EQ(metrics.frame, 2);
    options.scara = 4;
    ASSERT_TRUE(set_overlay_font_size(&metrics));
    EXPECT_EQ(metrics.px, 80);
    EXPECT_EQ(metrics.frame, 6);
}

TEST_F(Overlays, LabelFromTheFirstEntryOfItsKey)
{
    make_screen(1280, 720);
    // The longer key stands first so that a match on the bare prefix "scrie" would pick "B", and
    // the second "scrie" entry would show if a later one won.
    set_texts({ entry("scrie-indicator", "B"), entry("scrie", "Scrie aici"), entry("scrie", "alt"),
                "fara-camp=-", "indicator=" });
    const nav_overlay_image *image = render_label("scrie");
    ASSERT_TRUE(image);
    // The text's advances plus 2 x (2px / 3) wide, ascender plus descender
    // plus 2 x (px / 3) high.
    EXPECT_EQ(image->width, measure_text("Scrie aici") + 2 * 13);
    // With a font of 20 pixels the padding is 40 / 3 = 13 at each side and 20 / 3 = 6 above and
    // below, so the box is 36 high.
    EXPECT_EQ(image->height, 19 + 5 + 2 * 6);
    EXPECT_EQ(pixel(image, 0, 0), frame_colour);
    EXPECT_EQ(pixel(image, 1, 20), frame_colour);
    EXPECT_EQ(pixel(image, image->width - 2, image->height - 1), frame_colour);
    // The frame is 2 wide, so it covers columns and rows 0 and 1, and (2, 2) is the first pixel
    // inside.
    EXPECT_EQ(pixel(image, 2, 2), inside_colour);
    bool some_white = false;
    EXPECT_TRUE(only_text_inside(image, 2, &some_white));
    EXPECT_TRUE(some_white);

    // A key that begins another key's name is not taken for it.
    const nav_overlay_image *pointer_label = render_label("scrie-indicator");
    ASSERT_TRUE(pointer_label);
    EXPECT_EQ(pointer_label->width, measure_text("B") + 26);
    // Empty, "-" and missing texts: no label, and none later.
    EXPECT_EQ(render_label("fara-camp"), nullptr);
    EXPECT_EQ(render_label("indicator"), nullptr);
    // The new list gives "indicator" a usable text and "scrie" another one; neither may matter,
    // because a label's first use settles both a failure and an image.
    set_texts({ entry("scrie", "alt"), entry("indicator", "Indicator") });
    EXPECT_EQ(render_label("indicator"), nullptr);
    // Rendered once per run.
    EXPECT_EQ(render_label("scrie"), image);
    EXPECT_EQ(image->width, measure_text("Scrie aici") + 26);
}

TEST_F(Overlays, LabelShownAtTheBottomCentre)
{
    // Held by reference, so the same name shows the result of each later refresh.
    const nav_compositor_state &drawn = compositor_state();
    make_shown_page(1280, 720, [](int, int) { return 0xff000000u; });
    set_texts({ entry("scrie", "OK") });
    overlay_inputs.field_focused = true;
    refresh_overlays();
    ASSERT_TRUE(drawn.label_image);
    EXPECT_EQ(drawn.label_x, (1280 - drawn.label_image->width) / 2);
    // The box is 36 high and the margin is device_px(24) = 24 at scale 1, which puts the top at
    // 660.
    EXPECT_EQ(drawn.label_y, 720 - 36 - 24);
    EXPECT_EQ(at(drawn.label_x, drawn.label_y), frame_colour);
    EXPECT_EQ(at(drawn.label_x + 2, drawn.label_y + 2), inside_colour);
    EXPECT_EQ(at(drawn.label_x - 1, drawn.label_y), 0xff000000u);
    // Without focus no label is chosen, and the refresh has to put the page back over the
    // rectangle the last pass recorded.
    overlay_inputs.field_focused = false;
    refresh_overlays();
    EXPECT_TRUE(shows_page_only());
}

TEST_F(Overlays, NoFieldHintShownForTwoAndAHalfSeconds)
{
    const nav_compositor_state &drawn = compositor_state();
    make_shown_page(1280, 720, [](int, int) { return 0xff000000u; });
    set_texts({ entry("fara-camp", "Niciun camp") });
    std::vector<std::string> sent;
    record_host_messages(sent);
    // Taken before the hint starts, so the time measured at the end cannot come out shorter than
    // the timer's own.
    gint64 start = g_get_monotonic_time();
    char answer[] = "niciunul\n";
    answer_field_query(answer, true);
    host_messages_set_io(nullptr);
    EXPECT_EQ(sent, std::vector<std::string>{ "SCRIS fara-camp" });
    ASSERT_TRUE(drawn.label_image);
    // The same pointer comes back because a label is rendered once and then kept.
    EXPECT_EQ(drawn.label_image, render_label("fara-camp"));
    EXPECT_EQ(at(drawn.label_x, drawn.label_y), frame_colour);

    // Each blocking iteration runs whatever is due on the main context, which is how the timer
    // gets to fire. The ten seconds bound the wait, but are looked at only between iterations.
    while (overlay_inputs.no_field_hint_timer
           && g_get_monotonic_time() - start < 10 * G_USEC_PER_SEC)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(overlay_inputs.no_field_hint_timer, 0u);
    // Monotonic time is in microseconds: 2500 milliseconds x 1000.
    EXPECT_GE(g_get_monotonic_time() - start, 2500 * 1000);
    EXPECT_EQ(drawn.label_image, nullptr);
    EXPECT_TRUE(shows_page_only());
}

TEST_F(Overlays, LongLabelStopsAtTheScreen)
{
    options.scara = 4;
    make_screen(640, 100);
    // 80-pixel glyphs: wider than the screen many times over, and higher.
    set_texts({ entry("scrie", std::string(3000, 'W').c_str()) });
    const nav_overlay_image *image = render_label("scrie");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 100);
    EXPECT_EQ(pixel(image, 0, 0), frame_colour);
    // 80 / 12 truncates to 6, so column 5 is the last one of the left frame.
    EXPECT_EQ(pixel(image, 5, 50), frame_colour); // a frame of 80 / 12 pixels
}

TEST_F(Overlays, GlyphBitmapsOfBothRowOrders)
{
    // Rows top to bottom: 255 0 128 / 64 255 0, each row padded to 4 bytes.
    uint8_t down[] = { 255, 0, 128, 9, 64, 255, 0, 9 };
    // The same picture with its last row first, read with pitch -4: the top row then starts 4
    // bytes into the buffer. The 9s are padding and would show as faint pixels if a row were read
    // past its 3 columns.
    uint8_t up[] = { 64, 255, 0, 9, 255, 0, 128, 9 };
    FT_Bitmap bitmap = {};
    bitmap.rows = 2;
    bitmap.width = 3;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;

    // The bitmap is captured by reference, so the change of pixel mode further down reaches later
    // calls. The 12 pixels are copied out before the image is freed.
    auto drawn = [&bitmap](uint8_t *buffer, int pitch, int64_t left, int64_t top) {
        nav_overlay_image *image = new_overlay_image(4, 3);
        fill_image_rect(image, 0, 0, 4, 3, 0xff000000);
        bitmap.buffer = buffer;
        bitmap.pitch = pitch;
        draw_glyph_bitmap(image, bitmap, left, top);
        std::vector<uint32_t> pixels(image->pixels, image->pixels + 12);
        free_overlay_image(image);
        return pixels;
    };
    // Over black, coverage 128 gives (255 x 128 + 127) / 255 = 128 in each channel, and 64 gives
    // 64 in the same way.
    const uint32_t B = 0xff000000, W = white, H = blend_argb(B, W, 128), Q = blend_argb(B, W, 64);
    // Read as three rows of four: the first stays black, the second is B W B H and the third B Q W
    // B. Zero coverage leaves the pixel as it was.
    std::vector<uint32_t> at_1_1 = { B, B, B, B, B, W, B, H, B, Q, W, B };
    EXPECT_EQ(drawn(down, 4, 1, 1), at_1_1);
    EXPECT_EQ(drawn(up, -4, 1, 1), at_1_1);
    // Clipped on every side.
    std::vector<uint32_t> at_minus = { W, B, B, B, B, B, B, B, B, B, B, B };
    EXPECT_EQ(drawn(up, -4, -2, 0), (std::vector<uint32_t>{ H, B, B, B, B, B, B, B, B, B, B, B }));
    // At (-1, -1) the bitmap's first row and column fall outside, so its 255 at row 1, column 1
    // lands on the image's corner.
    EXPECT_EQ(drawn(down, 4, -1, -1), at_minus);
    EXPECT_EQ(drawn(up, -4, 3, 2), (std::vector<uint32_t>{ B, B, B, B, B, B, B, B, B, B, B, W }));
    // Starting at column 4 of a 4-wide image, or two rows above it with only two rows to draw,
    // leaves an empty range.
    EXPECT_EQ(drawn(down, 4, 4, 0), std::vector<uint32_t>(12, B));
    EXPECT_EQ(drawn(down, 4, 0, -2), std::vector<uint32_t>(12, B));
    // Only 8-bit coverage is read.
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    EXPECT_EQ(drawn(down, 4, 0, 0), std::vector<uint32_t>(12, B));
}

TEST_F(Overlays, VolumeDisplayLayout)
{
    g_autoptr(nav_overlay_image) image = build_volume_image(50, false);
    ASSERT_TRUE(image);
    const int number = measure_text("100"); // at the size the display set
    // u 10, cell 3, bar 200 x 6; the number's box is as wide for every level.
    EXPECT_EQ(image->width, 263 + number + 10);
    EXPECT_EQ(image->height, 40);
    EXPECT_EQ(pixel(image, 0, 0), frame_colour);
    EXPECT_EQ(pixel(image, 1, 39), frame_colour);
    EXPECT_EQ(pixel(image, 2, 2), inside_colour);
    // Speaker cells of 3 x 3 from (10, 5).
    EXPECT_EQ(pixel(image, 10, 11), white); // row 2, column 0
    EXPECT_EQ(pixel(image, 22, 5), white);  // row 0, column 4
    EXPECT_EQ(pixel(image, 10, 5), inside_colour);
    EXPECT_EQ(pixel(image, 37, 8), white);  // a wave: row 1, column 9
    EXPECT_EQ(pixel(image, 31, 14), white); // row 3, column 7
    // Bar from (53, 17), filled to the level.
    EXPECT_EQ(pixel(image, 53, 17), frame_colour);
    // Level 50 fills 100 of the 200 columns, 53 to 152, so 153 is the first of the track; the
    // bar's rows are 17 to 22.
    EXPECT_EQ(pixel(image, 152, 22), frame_colour);
    EXPECT_EQ(pixel(image, 153, 17), track_colour);
    EXPECT_EQ(pixel(image, 252, 22), track_colour);
    EXPECT_EQ(pixel(image, 253, 17), inside_colour);
    EXPECT_EQ(pixel(image, 52, 17), inside_colour);
    bool text = false;
    // Any fully white pixel will do, so the test does not depend on where exactly the digits stand
    // in their box.
    for (int y = 0; y < 40; y++)
        for (int x = 263; x < 263 + number; x++)
            text |= pixel(image, x, y) == white;
    EXPECT_TRUE(text);

    g_autoptr(nav_overlay_image) muted = build_volume_image(0, true);
    ASSERT_TRUE(muted);
    EXPECT_EQ(muted->width, image->width);
    EXPECT_EQ(pixel(muted, 37, 8), inside_colour); // no waves
    // The cross covers columns 6 to 10 and rows 2 to 6 of the same 3-pixel cells: its first cell
    // starts at (10 + 18, 5 + 6) = (28, 11).
    EXPECT_EQ(pixel(muted, 31, 14), cross_colour);
    EXPECT_EQ(pixel(muted, 28, 11), cross_colour);
    EXPECT_EQ(pixel(muted, 40, 11), cross_colour);
    EXPECT_EQ(pixel(muted, 40, 23), cross_colour); // the ends of the last row of the cross
    EXPECT_EQ(pixel(muted, 28, 23), cross_colour);
    EXPECT_EQ(pixel(muted, 10, 11), white);
    EXPECT_EQ(pixel(muted, 53, 17), track_colour);

    g_autoptr(nav_overlay_image) full = build_volume_image(100, false);
    EXPECT_EQ(pixel(full, 252, 22), frame_colour);

    options.scara = 1.5;
    g_autoptr(nav_overlay_image) larger = build_volume_image(100, false);
    ASSERT_TRUE(larger);
    // px 30: u 15, cell 4, bar 300 x 10 at (74, 25).
    EXPECT_EQ(larger->height, 60);
    // The bar starts at 15 + 11 x 4 + 15 = 74 and ends at column 373. The text is measured after
    // the build, which has set the larger font size.
    EXPECT_EQ(larger->width, 15 + 44 + 15 + 300 + measure_text("100") + 15 + 15);
    EXPECT_GT(measure_text("100"), number);
    EXPECT_EQ(pixel(larger, 74, 25), frame_colour);
    EXPECT_EQ(pixel(larger, 373, 34), frame_colour);
    EXPECT_EQ(pixel(larger, 74, 24), inside_colour);
    EXPECT_EQ(pixel(larger, 74, 35), inside_colour);
}

TEST_F(Overlays, PointerArrowAndItsRectangle)
{
    options.scara = 1.5; // cells of device_px(2) = 3 pixels
    make_screen(200, 200, 0x11223344);
    // The fraction is dropped, so 10.7 starts the arrow at column 10.
    nav_rect pointer_rect = draw_pointer(screen.pixels, 10.7, 10);
    bool pointer_rect_valid = pointer_rect.width > 0 && pointer_rect.height > 0;
    EXPECT_EQ(at(10, 10), 0xff000000u);
    EXPECT_EQ(at(12, 12), 0xff000000u);
    EXPECT_EQ(at(13, 10), 0x11223344u);
    EXPECT_EQ(at(13, 16), 0xffffffffu); // row 2 "X.X"
    EXPECT_EQ(at(16, 16), 0xff000000u);
    EXPECT_EQ(at(19, 52), 0x11223344u); // a blank of row 14
    EXPECT_EQ(at(43, 43), 0xff000000u); // row 11, column 11
    EXPECT_EQ(at(31, 64), 0xff000000u); // last row "       XX", column 7
    EXPECT_TRUE(pointer_rect_valid);
    // 12 columns and 19 rows of 3-pixel cells make 36 x 57.
    EXPECT_TRUE(pointer_rect.x == 10 && pointer_rect.y == 10 && pointer_rect.width == 36
                && pointer_rect.height == 57);

    // At the bottom-right corner only what shows counts.
    pointer_rect = draw_pointer(screen.pixels, 190, 180);
    pointer_rect_valid = pointer_rect.width > 0 && pointer_rect.height > 0;
    EXPECT_TRUE(pointer_rect_valid);
    EXPECT_TRUE(pointer_rect.width == 10 && pointer_rect.height == 20);
    EXPECT_EQ(at(199, 199), 0xffffffffu); // row 6, column 3
    pointer_rect = draw_pointer(screen.pixels, 200, 50);
    pointer_rect_valid = pointer_rect.width > 0 && pointer_rect.height > 0;
    EXPECT_FALSE(pointer_rect_valid);
}

} // namespace
