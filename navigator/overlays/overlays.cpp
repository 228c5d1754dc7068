/*
 * Decides which overlays show at the moment and draws them onto the visible page, each pass from
 * the border up to the pointer. A refresh first puts the page back over what the last pass
 * covered, then forgets those rectangles and records new ones while drawing. The image and
 * position of the label and the volume display are kept between passes, so that both can be laid
 * over the border again without choosing or placing them anew.
 */
#include "overlays/overlays.h"

#include "host/host-requests.h"
#include "input/pointer-mode.h"
#include "overlays/focus-border.h"
#include "overlays/labels.h"
#include "overlays/pointer-image.h"
#include "run-state.h"

#include <algorithm>

nav_rect pointer_rect;
bool pointer_rect_valid;
nav_damage_list damage_list;
// Borrowed from the label records, which own and free it; nullptr when the last pass drew no
// label.
const nav_overlay_image *label_image;
int label_x, label_y;
nav_overlay_image *volume_image;
int volume_x, volume_y;
guint volume_timer;

int device_px(double length)
{
    int pixels = static_cast<int>(length * options.scara + 0.5);
    return pixels > 0 ? pixels : 1;
}

void add_damage(int x, int y, int width, int height)
{
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t{ x } + width, screen.width);
    int64_t y1 = std::min<int64_t>(int64_t{ y } + height, screen.height);
    if (x0 >= x1 || y0 >= y1 || damage_list.count >= NAV_MAX_DAMAGE)
        return;
    damage_list.rects[damage_list.count++] = { static_cast<int>(x0), static_cast<int>(y0),
                                               static_cast<int>(x1 - x0),
                                               static_cast<int>(y1 - y0) };
}

void empty_damage_list()
{
    damage_list.count = 0;
}

bool overlays_allowed()
{
    // Being hidden stops the drawing only when the screen is a framebuffer in use.
    return !options.hbbtv && screen.pixels && (!screen.fb_in_use || !run.hidden);
}

// The hint of the moment comes before the lasting "type here" label.
static const char *chosen_label()
{
    if (no_field_hint_timer)
        return "fara-camp";
    if (pointer_state.pointer_on && pointer_state.hint_timer)
        return "indicator";
    // Pointer mode has its own text for a focused field, so the pointer's state picks the key.
    if (field_focused)
        return pointer_state.pointer_on ? "scrie-indicator" : "scrie";
    return nullptr;
}

// Places an image and records what it covers.
static void place_image(uint8_t *page, const nav_overlay_image &image, int x, int y)
{
    blit_to_screen(page, image, x, y);
    add_damage(x, y, image.width, image.height);
}

// The page again where the arrow was last drawn.
static void restore_under_pointer()
{
    if (page_buffer.pixels && pointer_rect_valid)
        restore_screen_rect(pointer_rect);
    pointer_rect_valid = false;
}

// One pass, bottom to top: border, label, volume display, pointer.
static void draw_overlays(bool restore)
{
    if (restore) {
        // The restoring has to come before the list is emptied below, since the list is the only
        // record of what was covered.
        if (page_buffer.pixels)
            for (int i = 0; i < damage_list.count; i++)
                restore_screen_rect(damage_list.rects[i]);
        restore_under_pointer();
    }
    // Without restoring, what earlier passes covered has just been
    // overwritten by the page.
    empty_damage_list();
    label_image = nullptr;
    uint8_t *page = visible_page();
    const int width = screen.width, height = screen.height;

    if (options.chenar && border_rect.present) {
        draw_focus_border(page, false);
        start_border_pulse();
    }

    const char *label = chosen_label();
    // A chosen label may still have no image, for example without a text or font; the pass then
    // goes on without it.
    if (const nav_overlay_image *image = label ? render_label(label) : nullptr) {
        // An image wider than the screen starts at column 0 instead of a negative one. A 100-wide
        // label on a 1280-wide screen starts at 590.
        label_x = std::max(0, (width - image->width) / 2);
        label_y = std::max(0, height - image->height - device_px(24));
        place_image(page, *image, label_x, label_y);
        label_image = image;
    }

    if (volume_image) {
        volume_x = std::max(0, width - volume_image->width - device_px(40));
        // Normally 30 CSS pixels from the top, but moved up when the screen is too low: a 40-high
        // image on 60 rows starts at 20.
        volume_y = std::min(device_px(30), std::max(0, height - volume_image->height));
        place_image(page, *volume_image, volume_x, volume_y);
    }

    if (pointer_state.pointer_on)
        draw_pointer(page);
}

void draw_overlays_if_allowed(bool restore)
{
    if (overlays_allowed())
        draw_overlays(restore);
}

void refresh_overlays()
{
    draw_overlays_if_allowed(true);
}

// Relies on the images and positions the last full pass left behind, and keeps that pass's order
// so the pointer stays on top.
void redraw_overlays_above_border(uint8_t *page)
{
    if (label_image)
        blit_to_screen(page, *label_image, label_x, label_y);
    if (volume_image)
        blit_to_screen(page, *volume_image, volume_x, volume_y);
    if (pointer_state.pointer_on)
        draw_pointer(page);
}

void refresh_pointer_overlay()
{
    if (!overlays_allowed())
        return;
    restore_under_pointer();
    draw_overlays(false);
}
