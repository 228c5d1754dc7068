/*
 * Routes evdev key events to the page, the host, pointer mode, the field query or a browser action
 * such as going back or zooming. translate_key picks the route: HbbTV mode comes first, then
 * pointer mode, then the confirm keys and the key tables, and what is left over acts on a press
 * only. Repeats of the navigation keys must also pass a gate, whose state is kept with the
 * key_gate functions, while the swallowed confirm stroke is kept here. The clock, key events,
 * field queries and pointer keys are reached through io, so key_input_set_io switches them for
 * every route at once.
 */
#include "input/key-input.h"

#include "host/host-messages.h"
#include "input/hbbtv-key-codes.h"
#include "input/key-scripts.h"
#include "input/key-timing.h"
#include "input/pointer-mode.h"
#include "run-state.h"
#include "web/focused-field.h"
#include "web/page-address.h"
#include "web/page-zoom.h"

#include <cstring>
#include <iterator>

#include <linux/input-event-codes.h>
#include <wpe/webkit.h>

static nav_key_input_state state;

static const key_input_io real_io = {
    .now = g_get_monotonic_time,
    .send_key_event = send_key_event,
    .query_focused_field = query_focused_field,
    .handle_pointer_key = handle_pointer_key,
};
// Never null, since key_input_set_io(nullptr) puts real_io back; the calls through it need no
// check. A replacement is held by address, so it must live as long as it is set.
static const key_input_io *io = &real_io;

void key_input_set_io(const key_input_io *replacement)
{
    io = replacement ? replacement : &real_io;
}

struct key_map_entry {
    uint32_t code;
    uint32_t sent; // keysym, or the DOM key code
};

// Sent without the repeat gate: a held arrow reaches an HbbTV page as one key-down per repeat.
static const key_map_entry hbbtv_keys[] = {
    { KEY_ENTER, WPE_KEY_Return },       { KEY_OK, WPE_KEY_Return },
    { KEY_SELECT, WPE_KEY_Return },      { KEY_UP, WPE_KEY_Up },
    { KEY_PAGEUP, WPE_KEY_Page_Up },     { KEY_LEFT, WPE_KEY_Left },
    { KEY_RIGHT, WPE_KEY_Right },        { KEY_DOWN, WPE_KEY_Down },
    { KEY_PAGEDOWN, WPE_KEY_Page_Down }, { KEY_RED, WPE_KEY_Red },
    { KEY_GREEN, WPE_KEY_Green },        { KEY_YELLOW, WPE_KEY_Yellow },
    { KEY_BLUE, WPE_KEY_Blue },
};

// The media keys reach an HbbTV page as DOM events whose key codes are its
// VK_ constants.
static constexpr key_map_entry hbbtv_dom_keys[] = {
    { KEY_PAUSE, vk("VK_PAUSE") },   { KEY_STOP, vk("VK_STOP") },
    { KEY_BACK, vk("VK_BACK") },     { KEY_PLAYPAUSE, vk("VK_PLAY_PAUSE") },
    { KEY_RECORD, vk("VK_RECORD") }, { KEY_REWIND, vk("VK_REWIND") },
    { KEY_PLAY, vk("VK_PLAY") },     { KEY_FASTFORWARD, vk("VK_FAST_FWD") },
    { KEY_INFO, vk("VK_INFO") },     { KEY_NEXT, vk("VK_NEXT") },
    { KEY_PREVIOUS, vk("VK_PREV") },
};

static const key_map_entry direct_keys[] = {
    { KEY_ESC, WPE_KEY_Escape },
    { KEY_BACKSPACE, WPE_KEY_BackSpace },
    { KEY_TAB, WPE_KEY_Tab },
};

// The channel keys borrow the page keysyms but keep their own evdev code: KEY_CHANNELDOWN goes out
// as Page_Down with code 403.
static const key_map_entry gated_keys[] = {
    { KEY_UP, WPE_KEY_Up },
    { KEY_DOWN, WPE_KEY_Down },
    { KEY_LEFT, WPE_KEY_Left },
    { KEY_RIGHT, WPE_KEY_Right },
    { KEY_PAGEUP, WPE_KEY_Page_Up },
    { KEY_CHANNELUP, WPE_KEY_Page_Up },
    { KEY_PAGEDOWN, WPE_KEY_Page_Down },
    { KEY_CHANNELDOWN, WPE_KEY_Page_Down },
};

// On a miss *sent stays unwritten, so callers may read it only after a true result.
template <size_t N>
static bool look_up(const key_map_entry (&map)[N], uint32_t code, uint32_t *sent)
{
    for (const key_map_entry &entry : map)
        if (entry.code == code) {
            *sent = entry.sent;
            return true;
        }
    return false;
}

// KEY_1 to KEY_9 follow each other, KEY_0 comes after KEY_9.
static bool digit_keysym(uint32_t code, uint32_t *keysym)
{
    // KEY_1 is 2 and KEY_3 is 4, so KEY_3 gives WPE_KEY_1 + 2, the keysym of the digit 3.
    if (code >= KEY_1 && code <= KEY_9) {
        *keysym = WPE_KEY_1 + (code - KEY_1);
        return true;
    }
    if (code == KEY_0) {
        *keysym = WPE_KEY_0;
        return true;
    }
    return false;
}

bool is_confirm_key(uint32_t code)
{
    return code == KEY_ENTER || code == KEY_OK || code == KEY_SELECT;
}

static bool is_arrow_key(uint32_t code)
{
    return code == KEY_UP || code == KEY_DOWN || code == KEY_LEFT || code == KEY_RIGHT;
}

static void translate_hbbtv_key(uint32_t code, int32_t value)
{
    uint32_t sent;
    // A repeat (2) counts as pressed, so the page sees it as another key-down. A code that none of
    // these lookups knows is dropped, also for the host.
    if (digit_keysym(code, &sent) || look_up(hbbtv_keys, code, &sent))
        io->send_key_event(sent, code, value != 0);
    else if (look_up(hbbtv_dom_keys, code, &sent))
        dispatch_dom_key(static_cast<int>(sent), value != 0);
}

// On a field the confirm key asks the host for text entry instead of
// reaching the page, and the rest of that stroke is dropped.
static void translate_confirm_key(uint32_t code, int32_t value)
{
    if (value == 1) {
        // A press always begins a new stroke: the release that would end a
        // swallowed one may never come (hidden browser, a host "tasta 28").
        state.enter_swallowed = false;
        // Every kind other than "niciunul" counts as a field here.
        if (strcmp(focused_field_kind(), "niciunul") != 0) {
            state.enter_swallowed = true;
            io->query_focused_field(false, false);
            return;
        }
    } else if (state.enter_swallowed) {
        // Repeats are dropped with the flag kept; the release is dropped too and clears it. Values
        // 1, 2, 0 on a field thus give one query and no key event.
        if (value == 0)
            state.enter_swallowed = false;
        return;
    }
    io->send_key_event(WPE_KEY_Return, code, value != 0);
}

static void translate_gated_key(uint32_t keysym, uint32_t code, int32_t value)
{
    gint64 now = io->now();
    // Example with one held key: 1, 2, 2 sends one key-down and counts two skipped repeats; after
    // the page's acknowledgement the next 2 passes and closes the gate again.
    if (value == 2 && !key_gate_lets_repeat_pass(now)) {
        key_gate_count_skipped_repeat();
        return;
    }
    if (value == 0) {
        // Taking the count also clears it, so a second release reports nothing. The counter is
        // shared by the gated keys, not kept per key.
        if (unsigned skipped = key_gate_take_skipped_repeats())
            send_to_hostf("TIMP repetari-sarite %u", skipped);
        io->send_key_event(keysym, code, false);
        return;
    }
    // Noted for a repeat that passed as well as for a press; otherwise one acknowledgement would
    // let all later repeats through.
    key_gate_note_keydown(now);
    io->send_key_event(keysym, code, true);
}

static void go_back_or_leave()
{
    // With no view or no history the host gets the same line as for KEY_EXIT.
    if (run.web_view && webkit_web_view_can_go_back(run.web_view))
        webkit_web_view_go_back(run.web_view);
    else
        send_to_host("TASTA iesire");
}

static void act_on_press(uint32_t code)
{
    switch (code) {
    case KEY_POWER:
        send_to_host("TASTA inchide");
        break;
    case KEY_MENU:
    case KEY_INFO:
        send_to_host("TASTA meniu");
        break;
    case KEY_EXIT:
        send_to_host("TASTA iesire");
        break;
    case KEY_BACK:
    case KEY_LAST:
    case KEY_PREVIOUS:
        go_back_or_leave();
        break;
    case KEY_NEXT:
        // Unlike going back, a missing forward page is not reported to the host.
        if (run.web_view && webkit_web_view_can_go_forward(run.web_view))
            webkit_web_view_go_forward(run.web_view);
        break;
    case KEY_TEXT:
        io->query_focused_field(true, true);
        break;
    case KEY_RED:
        send_address_request();
        break;
    case KEY_GREEN:
        send_to_host("TASTA favorite");
        break;
    case KEY_YELLOW:
        step_zoom(1);
        break;
    case KEY_BLUE:
        set_pointer_mode(!overlay_inputs.pointer_on);
        break;
    default:
        break;
    }
}

void translate_key(uint32_t code, int32_t value)
{
    // Has to come first: KEY_RED or KEY_BACK belongs to the page in HbbTV mode and must not
    // trigger a browser action.
    if (options.hbbtv) {
        translate_hbbtv_key(code, value);
        return;
    }
    // The raw value is passed on, so pointer mode also sees repeats and releases.
    if (overlay_inputs.pointer_on && (is_arrow_key(code) || is_confirm_key(code))) {
        io->handle_pointer_key(code, value);
        return;
    }
    uint32_t keysym;
    if (is_confirm_key(code))
        translate_confirm_key(code, value);
    else if (digit_keysym(code, &keysym) || look_up(direct_keys, code, &keysym))
        io->send_key_event(keysym, code, value != 0);
    else if (look_up(gated_keys, code, &keysym))
        translate_gated_key(keysym, code, value);
    else if (value == 1)
        act_on_press(code);
}

void send_key_event(uint32_t keysym, uint32_t code, bool pressed)
{
    WPEView *view = run.web_view ? webkit_web_view_get_wpe_view(run.web_view) : nullptr;
    if (!view)
        return;
    // A repeat let through restarts the latency measurement like a press; a release leaves it
    // running.
    if (pressed)
        start_key_timing();
    // Event time is in 32-bit milliseconds and wraps after about 49.7 days of monotonic time.
    auto time_ms = static_cast<guint32>(g_get_monotonic_time() / 1000);
    // The hardware key code of an evdev key is its code + 8, as under X.
    WPEEvent *event = wpe_event_keyboard_new(
        pressed ? WPE_EVENT_KEYBOARD_KEY_DOWN : WPE_EVENT_KEYBOARD_KEY_UP, view,
        WPE_INPUT_SOURCE_KEYBOARD, time_ms, static_cast<WPEModifiers>(0), code + 8, keysym);
    wpe_view_event(view, event);
    wpe_event_unref(event);
}

void forget_swallowed_enter()
{
    state.enter_swallowed = false;
}

void key_input_reset()
{
    state = {};
}

const nav_key_input_state &key_input_state()
{
    return state;
}
