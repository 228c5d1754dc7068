/*
 * Turns arrow and confirm keys into a moving, clicking mouse pointer for the page. Key presses set
 * flags in pointer_state; an arrow press moves the pointer one step and starts a timer whose ticks
 * keep moving it through move_pointer until the held arrows cancel out or are released. The
 * position lives in overlay_inputs in screen pixels and is divided by options.scara only when an
 * event is built. Clock reads and events go through the io table, so replacing it redirects both.
 * button_held has to change before a button event is sent, because the event takes its modifier
 * from it.
 */
#include "input/pointer-mode.h"

#include "compositor/overlays.h"
#include "host/host-messages.h"
#include "input/key-input.h"
#include "input/key-timing.h"
#include "overlays/focus-border.h"
#include "run-state.h"

#include <algorithm>
#include <cmath>

#include <linux/input-event-codes.h>
#include <wpe/webkit.h>

static nav_pointer_state pointer_state;

static void deliver_to_view(const nav_pointer_event &event);

static const pointer_mode_io real_io = {
    .now = g_get_monotonic_time,
    .deliver = deliver_to_view,
};
static const pointer_mode_io *io = &real_io;

// Only the pointer is kept, so a replacement table must outlive its use here.
void pointer_mode_set_io(const pointer_mode_io *replacement)
{
    io = replacement ? replacement : &real_io;
}

static constexpr guint motion_period_ms = 20;
static constexpr guint hint_ms = 4000;

static double clamp_to_page(double value, double css_size)
{
    double last = css_size * options.scara - 1;
    if (value > last)
        return last;
    return value < 0 ? 0 : value;
}

static nav_pointer_event event_here(pointer_event_kind kind, double dx, double dy, bool button1)
{
    return {
        .kind = kind,
        .x = overlay_inputs.pointer_x / options.scara,
        .y = overlay_inputs.pointer_y / options.scara,
        .dx = dx / options.scara,
        .dy = dy / options.scara,
        .button1 = button1,
        .time_ms = static_cast<guint32>(io->now() / 1000),
    };
}

static void deliver_to_view(const nav_pointer_event &event)
{
    // Without a view the event is dropped, but the callers' state changes stand: the button still
    // counts as held and the pointer still moves.
    WPEView *view = run.web_view ? webkit_web_view_get_wpe_view(run.web_view) : nullptr;
    if (!view)
        return;
    auto modifiers = static_cast<WPEModifiers>(event.button1 ? WPE_MODIFIER_POINTER_BUTTON1 : 0);
    WPEEvent *sent = nullptr;
    switch (event.kind) {
    case pointer_event_kind::move:
        sent = wpe_event_pointer_move_new(WPE_EVENT_POINTER_MOVE, view, WPE_INPUT_SOURCE_MOUSE,
                                          event.time_ms, modifiers, event.x, event.y, event.dx,
                                          event.dy);
        break;
    case pointer_event_kind::button_down: {
        guint presses = wpe_view_compute_press_count(view, event.x, event.y, 1, event.time_ms);
        // Started before the event is handed to the view, so that frames caused by the press fall
        // after the start of the measurement.
        start_key_timing();
        sent = wpe_event_pointer_button_new(WPE_EVENT_POINTER_DOWN, view, WPE_INPUT_SOURCE_MOUSE,
                                            event.time_ms, modifiers, 1, event.x, event.y, presses);
        break;
    }
    case pointer_event_kind::button_up:
        sent = wpe_event_pointer_button_new(WPE_EVENT_POINTER_UP, view, WPE_INPUT_SOURCE_MOUSE,
                                            event.time_ms, modifiers, 1, event.x, event.y, 0);
        break;
    case pointer_event_kind::scroll:
        // TRUE marks the deltas as precise pixel distances rather than wheel steps; FALSE says
        // this is not the end of a scroll.
        sent = wpe_event_scroll_new(view, WPE_INPUT_SOURCE_MOUSE, event.time_ms, modifiers,
                                    event.dx, event.dy, TRUE, FALSE, event.x, event.y);
        break;
    }
    wpe_view_event(view, sent);
    wpe_event_unref(sent);
}

void send_pointer_event(pointer_event_kind kind, double dx, double dy)
{
    if (kind != pointer_event_kind::move)
        dx = dy = 0;
    io->deliver(event_here(kind, dx, dy, pointer_state.button_held));
}

void release_pointer_arrows()
{
    pointer_state.held_up = pointer_state.held_down = false;
    pointer_state.held_left = pointer_state.held_right = false;
}

void release_pointer_button()
{
    if (!pointer_state.button_held)
        return;
    // Cleared before sending, so the button-up carries no button modifier and a second call sends
    // nothing.
    pointer_state.button_held = false;
    send_pointer_event(pointer_event_kind::button_up, 0, 0);
}

static gboolean end_pointer_hint(gpointer)
{
    // Returning G_SOURCE_REMOVE destroys the source, so its id is zeroed here; otherwise
    // set_pointer_mode would later try to remove a source that is gone.
    overlay_inputs.pointer_hint_timer = 0;
    refresh_overlays();
    return G_SOURCE_REMOVE;
}

void set_pointer_mode(bool on)
{
    // Both releases come before the position can change, so a held button goes up where the
    // pointer was. The motion timer is not removed here: with no arrow held, its next tick ends
    // it.
    release_pointer_arrows();
    release_pointer_button();
    overlay_inputs.pointer_on = on;
    if (overlay_inputs.pointer_hint_timer) {
        g_source_remove(overlay_inputs.pointer_hint_timer);
        overlay_inputs.pointer_hint_timer = 0;
    }
    if (on) {
        // Where the viewer's eye is: the focused element, else the middle.
        double x = options.latime * options.scara / 2;
        double y = options.inaltime * options.scara / 2;
        // A border at 100,200 sized 300 by 50 puts the pointer at 250,225. The centre may lie off
        // the page, hence the clamping below.
        if (const nav_border_rect &border = border_target(); border.present) {
            x = border.x + border.width / 2.0;
            y = border.y + border.height / 2.0;
        }
        overlay_inputs.pointer_x = clamp_to_page(x, options.latime);
        overlay_inputs.pointer_y = clamp_to_page(y, options.inaltime);
        // A move with zero deltas tells the page where the pointer now is before any key is
        // pressed.
        send_pointer_event(pointer_event_kind::move, 0, 0);
        overlay_inputs.pointer_hint_timer = g_timeout_add(hint_ms, end_pointer_hint, nullptr);
    }
    send_to_hostf("INDICATOR %d", on ? 1 : 0);
    refresh_overlays();
}

void move_pointer(double dx, double dy)
{
    // A delta that is not a number would leave the position undefined.
    if (!std::isfinite(dx))
        dx = 0;
    if (!std::isfinite(dy))
        dy = 0;
    const double old_x = overlay_inputs.pointer_x, old_y = overlay_inputs.pointer_y;
    // The wanted position is split into the part that fits the page and the rest. At scale 1 on a
    // 1280 wide page, x 1275 with dx 10 stops at 1279: a move of 4 is sent, and the remaining 6
    // becomes a scroll of -6.
    const double wanted_x = old_x + dx, wanted_y = old_y + dy;
    const double x = clamp_to_page(wanted_x, options.latime);
    const double y = clamp_to_page(wanted_y, options.inaltime);
    overlay_inputs.pointer_x = x;
    overlay_inputs.pointer_y = y;
    if (x != old_x || y != old_y) {
        send_pointer_event(pointer_event_kind::move, x - old_x, y - old_y);
        refresh_pointer_overlay();
    }
    const double over_x = wanted_x - x, over_y = wanted_y - y;
    // Delivered directly because send_pointer_event zeroes the deltas of everything but moves. The
    // signs are reversed: pushing down or right gives negative scroll deltas.
    if (over_x != 0 || over_y != 0)
        io->deliver(event_here(pointer_event_kind::scroll, -over_x, -over_y, false));
}

static int horizontal_direction()
{
    return int{ pointer_state.held_right } - int{ pointer_state.held_left };
}

static int vertical_direction()
{
    return int{ pointer_state.held_down } - int{ pointer_state.held_up };
}

static bool arrows_move()
{
    return horizontal_direction() != 0 || vertical_direction() != 0;
}

// Differs from arrows_move for opposite arrows: Left and Right together count as held although
// they cancel out, so the hold's start time survives.
static bool any_arrow_held()
{
    return pointer_state.held_up || pointer_state.held_down || pointer_state.held_left
           || pointer_state.held_right;
}

static void start_motion_timer()
{
    if (!pointer_state.motion_timer)
        pointer_state.motion_timer = g_timeout_add(motion_period_ms, pointer_motion_tick, nullptr);
}

gboolean pointer_motion_tick(gpointer)
{
    if (!overlay_inputs.pointer_on || !arrows_move()) {
        pointer_state.motion_timer = 0;
        return G_SOURCE_REMOVE;
    }
    const gint64 now = io->now();
    // Distance follows the time really elapsed, not the nominal 20 ms, so a late tick covers the
    // missed part.
    const double dt = static_cast<double>(now - pointer_state.last_tick_at) / G_USEC_PER_SEC;
    const double held = static_cast<double>(now - pointer_state.hold_started_at) / G_USEC_PER_SEC;
    pointer_state.last_tick_at = now;
    // 100 CSS pixels a second for a quarter second, then up to 1200 a
    // second at 1.05 s.
    const double ramp = std::clamp((held - 0.25) / 0.8, 0.0, 1.0);
    // Held for 0.65 s, ramp is 0.5 and the speed is (150 + 825) / 1.5 = 650 screen pixels a second
    // at scale 1, or 975 at scale 1.5.
    const double speed = (150 + 1650 * ramp) * options.scara / 1.5;
    // Each axis gets the full speed, so a diagonal covers more distance than a straight line.
    move_pointer(horizontal_direction() * speed * dt, vertical_direction() * speed * dt);
    return G_SOURCE_CONTINUE;
}

static bool *held_flag(uint32_t code)
{
    switch (code) {
    case KEY_UP:
        return &pointer_state.held_up;
    case KEY_DOWN:
        return &pointer_state.held_down;
    case KEY_LEFT:
        return &pointer_state.held_left;
    case KEY_RIGHT:
        return &pointer_state.held_right;
    default:
        return nullptr;
    }
}

static void press_arrow(uint32_t code, bool *held)
{
    const gint64 now = io->now();
    // Has to be tested before this key's own flag is set. A second arrow joins the running hold
    // and keeps its speed instead of starting the ramp again.
    if (!any_arrow_held())
        pointer_state.hold_started_at = now;
    *held = true;
    pointer_state.last_tick_at = now;
    // The first step is taken at once, so a tap shorter than one timer period still moves the
    // pointer.
    const double step = device_px(4);
    switch (code) {
    case KEY_UP:
        move_pointer(0, -step);
        break;
    case KEY_DOWN:
        move_pointer(0, step);
        break;
    case KEY_LEFT:
        move_pointer(-step, 0);
        break;
    default:
        move_pointer(step, 0);
        break;
    }
    start_motion_timer();
}

static void release_arrow(bool *held)
{
    *held = false;
    // Opposite arrows held together stopped the timer; the one still held
    // moves again.
    if (!pointer_state.motion_timer && arrows_move()) {
        // Without this the first tick would count the time the pointer stood still and make it
        // jump. hold_started_at is kept, so the speed is that of the whole hold.
        pointer_state.last_tick_at = io->now();
        start_motion_timer();
    }
    send_to_hostf("INDICATOR-LA %d %d", static_cast<int>(overlay_inputs.pointer_x),
                  static_cast<int>(overlay_inputs.pointer_y));
}

static void press_button()
{
    // Several confirm keys share one button: a second key's press is ignored, and the first
    // release of any of them lets the button go.
    if (pointer_state.button_held)
        return;
    send_pointer_event(pointer_event_kind::move, 0, 0);
    pointer_state.button_held = true;
    send_pointer_event(pointer_event_kind::button_down, 0, 0);
}

// Autorepeats (2) change nothing: the timer moves while an arrow is held.
// Other values only come from the host's "tasta" and are ignored, so that
// no key stays held without a release.
void handle_pointer_key(uint32_t code, int32_t value)
{
    if (bool *held = held_flag(code)) {
        if (value == 1)
            press_arrow(code, held);
        else if (value == 0)
            release_arrow(held);
        return;
    }
    if (!is_confirm_key(code))
        return;
    if (value == 1)
        press_button();
    else if (value == 0)
        release_pointer_button();
}

void pointer_mode_reset()
{
    // Removed before the state is cleared, since clearing loses the id and the timer would go on
    // ticking. No button-up is sent for a held button.
    if (pointer_state.motion_timer)
        g_source_remove(pointer_state.motion_timer);
    pointer_state = {};
}

const nav_pointer_state &pointer_mode_state()
{
    return pointer_state;
}
