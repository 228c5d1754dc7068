#include "compositor/overlays.h"

#include "compositor/overlay-inputs.h"
#include "overlays/focus-border.h"
#include "overlays/labels.h"
#include "overlays/pointer-image.h"
#include "overlays/volume-display.h"
#include "run-state.h"

#include <algorithm>

nav_overlay_inputs overlay_inputs;

static nav_compositor_state state;

bool overlays_allowed()
{
    return !options.hbbtv && screen.pixels && (!screen.fb_in_use || !run.hidden);
}

// The hint of the moment comes before the lasting "type here" label.
static const char *chosen_label()
{
    if (overlay_inputs.no_field_hint_timer)
        return "fara-camp";
    if (overlay_inputs.pointer_on && overlay_inputs.pointer_hint_timer)
        return "indicator";
    if (overlay_inputs.field_focused)
        return overlay_inputs.pointer_on ? "scrie-indicator" : "scrie";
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
    if (page_buffer.pixels && state.pointer_rect_valid)
        restore_screen_rect(state.pointer_rect);
    state.pointer_rect_valid = false;
}

// Ten times a second: the band in its next shade, then what lies above the
// border copied again, without sampling, restoring or recording damage.
static gboolean on_pulse_tick(gpointer)
{
    int period = border_pulse_period();
    if (!run.border_on || !border_target().present || !overlays_allowed() || period == 0) {
        state.pulse_timer = 0;
        return G_SOURCE_REMOVE;
    }
    advance_border_pulse();
    uint8_t *page = visible_page();
    draw_focus_border(page, true);
    redraw_overlays_above_border(page);
    return G_SOURCE_CONTINUE;
}

// After a full drawing: starts the 100 ms pulse when the setting pulses and
// none runs.
static void start_border_pulse()
{
    if (state.pulse_timer || border_pulse_period() == 0)
        return;
    state.pulse_timer = g_timeout_add(100, on_pulse_tick, nullptr);
}

// The arrow at the pointer, remembering what it covers.
static void draw_pointer_where_it_is(uint8_t *page)
{
    state.pointer_rect = draw_pointer(page, overlay_inputs.pointer_x, overlay_inputs.pointer_y);
    state.pointer_rect_valid = state.pointer_rect.width > 0 && state.pointer_rect.height > 0;
}

// One pass, bottom to top: border, label, volume display, pointer.
static void draw_overlays(bool restore)
{
    if (restore) {
        if (page_buffer.pixels)
            for (int i = 0; i < damage_list().count; i++)
                restore_screen_rect(damage_list().rects[i]);
        restore_under_pointer();
    }
    // Without restoring, what earlier passes covered has just been
    // overwritten by the page.
    empty_damage_list();
    state.label_image = nullptr;
    uint8_t *page = visible_page();
    const int width = screen.width, height = screen.height;

    if (run.border_on && border_target().present) {
        draw_focus_border(page, false);
        start_border_pulse();
    }

    const char *label = chosen_label();
    if (const nav_overlay_image *image = label ? render_label(label) : nullptr) {
        state.label_x = std::max(0, (width - image->width) / 2);
        state.label_y = std::max(0, height - image->height - device_px(24));
        place_image(page, *image, state.label_x, state.label_y);
        state.label_image = image;
    }

    if (state.volume_image) {
        state.volume_x = std::max(0, width - state.volume_image->width - device_px(40));
        state.volume_y = std::min(device_px(30), std::max(0, height - state.volume_image->height));
        place_image(page, *state.volume_image, state.volume_x, state.volume_y);
    }

    if (overlay_inputs.pointer_on)
        draw_pointer_where_it_is(page);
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

void redraw_overlays_above_border(uint8_t *page)
{
    if (state.label_image)
        blit_to_screen(page, *state.label_image, state.label_x, state.label_y);
    if (state.volume_image)
        blit_to_screen(page, *state.volume_image, state.volume_x, state.volume_y);
    if (overlay_inputs.pointer_on)
        draw_pointer_where_it_is(page);
}

void refresh_pointer_overlay()
{
    if (!overlays_allowed())
        return;
    restore_under_pointer();
    draw_overlays(false);
}

void clear_border_target()
{
    if (drop_border_target())
        refresh_overlays();
}

void apply_border_settings(bool on, int colour, int shape, int thickness, int pulse)
{
    run.border_on = on;
    run.border_colour = colour;
    run.border_shape = shape;
    run.border_thickness = thickness;
    run.border_pulse = pulse;
    restart_border_look();
    refresh_overlays();
}

static gboolean on_volume_timeout(gpointer)
{
    state.volume_timer = 0;
    g_clear_pointer(&state.volume_image, free_overlay_image);
    refresh_overlays();
    return G_SOURCE_REMOVE;
}

void show_volume_display(int level, bool muted, int duration_ms)
{
    // No overlay and none of their timers in HbbTV mode.
    if (options.hbbtv)
        return;
    g_clear_pointer(&state.volume_image, free_overlay_image);
    state.volume_image = build_volume_image(muted ? 0 : level, muted);
    if (state.volume_timer)
        g_source_remove(state.volume_timer);
    state.volume_timer = g_timeout_add(static_cast<guint>(std::clamp(duration_ms, 500, 60000)),
                                       on_volume_timeout, nullptr);
    refresh_overlays();
}

void compositor_reset()
{
    g_clear_handle_id(&state.pulse_timer, g_source_remove);
    g_clear_handle_id(&state.volume_timer, g_source_remove);
    g_clear_pointer(&state.volume_image, free_overlay_image);
    state = {};
}

const nav_compositor_state &compositor_state()
{
    return state;
}

void compositor_use_volume_image_for_tests(nav_overlay_image *image)
{
    g_clear_pointer(&state.volume_image, free_overlay_image);
    state.volume_image = image;
}
