// Key translation's rules that the engine cannot show in a short run: the
// repeat gate over time, the confirm key on fields (also when a stroke's
// release never comes), pointer mode taking keys over, and the key-latency
// measurement. Key events, field queries, pointer keys, host lines and page
// scripts are recorded through the seams; there is no web view.
#include "commands/browser-visibility.h"
#include "commands/host-command-io.h"
#include "host/test-host-messages.h"
#include "input/key-input.h"
#include "input/key-scripts.h"
#include "input/key-timing.h"
#include "input/pointer-mode.h"
#include "run-state.h"
#include "web/focused-field.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> out; // key events, queries, pointer keys, host lines, scripts

void record_script(const char *script, GAsyncReadyCallback, gpointer)
{
    bool down = strstr(script, "'keydown'") != nullptr;
    const char *code = strstr(script, "return ");
    out.push_back(std::string("dom ") + (down ? "down " : "up ")
                  + (code ? std::to_string(atoi(code + 7)) : "?"));
}

void record_key_event(uint32_t keysym, uint32_t code, bool pressed)
{
    char text[64];
    snprintf(text, sizeof text, "key 0x%x %u %s", keysym, code, pressed ? "down" : "up");
    out.push_back(text);
}

void record_query(bool auto_focus, bool report_no_field)
{
    out.push_back(std::string("query ") + (auto_focus ? "1" : "0") + (report_no_field ? "1" : "0"));
}

void record_pointer_key(uint32_t code, int32_t value)
{
    out.push_back("pointer " + std::to_string(code) + " " + std::to_string(value));
}

// The gate's and the measurement's clock: set by the tests, moved only when they say.
gint64 clock_us = 1000 * G_USEC_PER_SEC;

gint64 test_now()
{
    return clock_us;
}

const key_input_io recording_keys = { test_now, record_key_event, record_query,
                                      record_pointer_key };

void ignore_grab(bool) {}

void ignore_screen() {}

const host_command_io quiet_commands = [] {
    host_command_io io = {};
    io.grab_input_devices = ignore_grab;
    io.clear_screen = ignore_screen;
    return io;
}();

class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        out.clear();
        record_host_messages(out, record_script);
        key_input_set_io(&recording_keys);
        key_timing_set_clock(test_now);
        host_commands_set_io(&quiet_commands);
        options.hbbtv = FALSE;
        key_gate_reset();
        key_input_reset();
        overlay_inputs.pointer_on = false;
        focused_field_reset();
    }

    void TearDown() override
    {
        key_timing_reset();
        host_messages_set_io(nullptr);
        key_input_set_io(nullptr);
        key_timing_set_clock(nullptr);
        host_commands_set_io(nullptr);
        focused_field_reset();
    }

    std::vector<std::string> keys(std::initializer_list<std::pair<uint32_t, int32_t>> events)
    {
        out.clear();
        for (auto [code, value] : events)
            translate_key(code, value);
        return out;
    }
};

using lines = std::vector<std::string>;

TEST_F(Keys, GateDropsRepeatsUntilThePageAcknowledges)
{
    EXPECT_EQ(keys({ { KEY_DOWN, 1 }, { KEY_DOWN, 2 }, { KEY_DOWN, 2 } }),
              (lines{ "key 0xff54 108 down" }));
    EXPECT_TRUE(key_gate_state().gate_closed);
    EXPECT_EQ(key_gate_state().skipped_repeats, 2u);

    // The acknowledgement opens the gate for the next repeat, which closes
    // it again.
    on_key_ack(nullptr, nullptr, nullptr);
    EXPECT_EQ(keys({ { KEY_DOWN, 2 }, { KEY_DOWN, 2 } }), (lines{ "key 0xff54 108 down" }));

    // The release reports the repeats dropped since the last release, then
    // always reaches the page; it leaves the gate as it is.
    EXPECT_EQ(keys({ { KEY_DOWN, 0 } }), (lines{ "TIMP repetari-sarite 3", "key 0xff54 108 up" }));
    EXPECT_TRUE(key_gate_state().gate_closed);
    EXPECT_EQ(keys({ { KEY_DOWN, 0 } }), (lines{ "key 0xff54 108 up" }));

    // A press always passes, also with the gate closed; so does a repeat
    // after a committed page opened the gate.
    EXPECT_EQ(keys({ { KEY_PAGEUP, 1 }, { KEY_CHANNELDOWN, 1 } }),
              (lines{ "key 0xff55 104 down", "key 0xff56 403 down" }));
    open_key_gate();
    EXPECT_EQ(keys({ { KEY_CHANNELDOWN, 2 }, { KEY_CHANNELDOWN, 2 } }),
              (lines{ "key 0xff56 403 down" }));
}

TEST_F(Keys, PageThatNeverAcknowledgesGetsOneRepeatEveryFifteenSeconds)
{
    keys({ { KEY_UP, 1 } });
    clock_us += 15 * G_USEC_PER_SEC - G_USEC_PER_SEC / 10;
    EXPECT_EQ(keys({ { KEY_UP, 2 } }), lines{});
    clock_us += G_USEC_PER_SEC / 10;
    gint64 before = clock_us;
    EXPECT_EQ(keys({ { KEY_UP, 2 }, { KEY_UP, 2 } }), (lines{ "key 0xff52 103 down" }));
    EXPECT_GE(key_gate_state().gate_keydown_at, before);
    EXPECT_EQ(keys({ { KEY_UP, 0 } }), (lines{ "TIMP repetari-sarite 2", "key 0xff52 103 up" }));
}

TEST_F(Keys, ConfirmKeyOnAFieldAsksForTextEntryAndSwallowsItsStroke)
{
    page_reported_field_kind("text");
    EXPECT_EQ(keys({ { KEY_ENTER, 1 }, { KEY_ENTER, 2 }, { KEY_ENTER, 0 } }),
              (lines{ "query 00" }));
    EXPECT_FALSE(key_input_state().enter_swallowed);
    page_reported_field_kind("niciunul");
    EXPECT_EQ(keys({ { KEY_OK, 1 }, { KEY_OK, 2 }, { KEY_OK, 0 } }),
              (lines{ "key 0xff0d 352 down", "key 0xff0d 352 down", "key 0xff0d 352 up" }));
    // The flag is one for all three confirm keys.
    page_reported_field_kind("parola");
    EXPECT_EQ(keys({ { KEY_SELECT, 1 } }), (lines{ "query 00" }));
    page_reported_field_kind("niciunul");
    EXPECT_EQ(keys({ { KEY_ENTER, 2 }, { KEY_OK, 0 }, { KEY_ENTER, 0 } }),
              (lines{ "key 0xff0d 28 up" }));
    // Confirm keys are never gated.
    EXPECT_FALSE(key_gate_state().gate_closed);
}

TEST_F(Keys, ConfirmStrokeWhoseReleaseNeverCameEndsAtTheNextPress)
{
    // "tasta 28" on a field: a press without a release.
    page_reported_field_kind("text");
    keys({ { KEY_ENTER, 1 } });
    ASSERT_TRUE(key_input_state().enter_swallowed);
    page_reported_field_kind("niciunul");
    EXPECT_EQ(keys({ { KEY_ENTER, 1 }, { KEY_ENTER, 0 } }),
              (lines{ "key 0xff0d 28 down", "key 0xff0d 28 up" }));

    // The release went to the host while the browser was hidden: showing
    // or hiding ends the stroke.
    for (void (*visibility)() : { show_browser, hide_browser }) {
        page_reported_field_kind("zona");
        keys({ { KEY_ENTER, 1 } });
        ASSERT_TRUE(key_input_state().enter_swallowed);
        visibility();
        EXPECT_FALSE(key_input_state().enter_swallowed);
        page_reported_field_kind("niciunul");
        EXPECT_EQ(keys({ { KEY_ENTER, 2 } }), (lines{ "key 0xff0d 28 down" }));
    }
}

TEST_F(Keys, PointerModeTakesArrowsAndConfirmKeysOnly)
{
    overlay_inputs.pointer_on = true;
    EXPECT_EQ(
        keys({ { KEY_UP, 1 },
               { KEY_DOWN, 2 },
               { KEY_LEFT, 0 },
               { KEY_RIGHT, 1 },
               { KEY_ENTER, 1 },
               { KEY_OK, 0 },
               { KEY_SELECT, 2 },
               { KEY_PAGEUP, 1 },
               { KEY_1, 1 } }),
        (lines{ "pointer 103 1", "pointer 108 2", "pointer 105 0", "pointer 106 1", "pointer 28 1",
                "pointer 352 0", "pointer 353 2", "key 0xff55 104 down", "key 0x31 2 down" }));
    // The blue key, on press only, switches pointer mode off and on.
    EXPECT_EQ(keys({ { KEY_BLUE, 1 }, { KEY_BLUE, 0 }, { KEY_BLUE, 2 }, { KEY_UP, 1 } }),
              (lines{ "INDICATOR 0", "key 0xff52 103 down" }));
    EXPECT_EQ(keys({ { KEY_BLUE, 1 } }), (lines{ "INDICATOR 1" }));
}

TEST_F(Keys, OnPressActionsWithoutAWebView)
{
    EXPECT_EQ(keys({ { KEY_TEXT, 1 },
                     { KEY_TEXT, 0 },
                     { KEY_BACK, 1 },
                     { KEY_BACK, 2 },
                     { KEY_NEXT, 1 },
                     { KEY_RED, 1 },
                     { KEY_GREEN, 0 } }),
              (lines{ "query 11", "TASTA iesire", "CERERE adresa -" }));
}

TEST_F(Keys, HbbtvMediaKeysRaiseDomEventsEvenOnRepeat)
{
    options.hbbtv = TRUE;
    overlay_inputs.pointer_on = true; // pointer mode has no say in HbbTV mode
    page_reported_field_kind("text"); // nor has the confirm-key rule
    EXPECT_EQ(keys({ { KEY_BACK, 1 },
                     { KEY_BACK, 2 },
                     { KEY_BACK, 0 },
                     { KEY_PAUSE, 1 },
                     { KEY_UP, 1 },
                     { KEY_UP, 2 },
                     { KEY_UP, 2 },
                     { KEY_ENTER, 1 },
                     { KEY_ESC, 1 },
                     { KEY_MENU, 1 },
                     { KEY_EXIT, 1 },
                     { KEY_POWER, 1 },
                     { KEY_BLUE, 1 } }),
              (lines{ "dom down 461", "dom down 461", "dom up 461", "dom down 19",
                      "key 0xff52 103 down", "key 0xff52 103 down", "key 0xff52 103 down",
                      "key 0xff0d 28 down", "key 0x1008ffa6 401 down" }));
    EXPECT_FALSE(key_gate_state().gate_closed);
}

TEST_F(Keys, MeasurementEndsQuietOrAfterThreeSeconds)
{
    const nav_key_timing &timing = key_timing_state();
    start_key_timing();
    ASSERT_NE(timing.tick_timer, 0u);
    EXPECT_EQ(key_timing_tick(nullptr), G_SOURCE_CONTINUE);
    clock_us += 300 * 1000;
    EXPECT_EQ(key_timing_tick(nullptr), G_SOURCE_REMOVE);
    EXPECT_EQ(out, (lines{ "TIMP tasta-fara-cadru" }));
    EXPECT_EQ(timing.pressed_at, 0);
    EXPECT_EQ(timing.tick_timer, 0u);
    note_key_frame();
    note_key_border();
    EXPECT_EQ(out.size(), 1u); // nothing is measured now

    // Frames keep the measurement open until 3 seconds after the press; the
    // border is reported once.
    out.clear();
    start_key_timing();
    guint timer = timing.tick_timer;
    clock_us += 40 * 1000;
    note_key_frame();
    note_key_border();
    note_key_border();
    clock_us += 2000 * 1000;
    note_key_frame();
    start_key_timing(); // a new press restarts the measurement on the same timer
    EXPECT_EQ(timing.tick_timer, timer);
    EXPECT_EQ(timing.frame_count, 0u);
    clock_us += 2990 * 1000;
    note_key_frame();
    note_key_frame();
    EXPECT_EQ(key_timing_tick(nullptr), G_SOURCE_CONTINUE);
    clock_us += 10 * 1000;
    EXPECT_EQ(key_timing_tick(nullptr), G_SOURCE_REMOVE);
    // Milliseconds since the press.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0] == "TIMP tasta-cadru 40" || out[0] == "TIMP tasta-cadru 41") << out[0];
    EXPECT_TRUE(out[1] == "TIMP tasta-chenar 40" || out[1] == "TIMP tasta-chenar 41") << out[1];
    EXPECT_TRUE(out[2] == "TIMP tasta-cadru 2990" || out[2] == "TIMP tasta-cadru 2991") << out[2];
    EXPECT_TRUE(out[3] == "TIMP tasta-gata 2990 2" || out[3] == "TIMP tasta-gata 2991 2") << out[3];
    g_source_remove(timer);
}

} // namespace
