// The host commands as the host sends them, with the real parsing, numbers,
// Base64, zoom, border settings and pointer state; the calls that leave for
// the screen, the devices, the page and the HbbTV bridge are recorded
// through the commands' and the messages' seams.
#include "commands/host-command-dispatch.h"
#include "commands/host-command-io.h"
#include "hbbtv/hbbtv-bridge.h"
#include "host/test-host-messages.h"
#include "input/pointer-mode.h"
#include "run-state.h"
#include "screen/screen.h"
#include "test-files.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the code under test sent out: answers to the host, calls through the commands' seam, and
// scripts for the page. All seam calls go into one list, so a test can also check their order.
std::vector<std::string> host_lines, calls, scripts;

// The callback is not called, so a script never reports a result in these tests.
void record_script(const char *script, GAsyncReadyCallback, gpointer)
{
    scripts.push_back(script);
}

// Only the count is kept; 0 is what show_browser passes for the whole page.
void record_copy(const nav_rect *, int count)
{
    calls.push_back("copy " + std::to_string(count));
}

void record_clear()
{
    calls.push_back("clear");
}

// Leaves no trace, which is why the lists expected in ShowAndHide have no entry between copy and
// overlays.
void record_empty_damage() {}

void record_overlays(bool restore)
{
    calls.push_back(std::string("overlays ") + (restore ? "1" : "0"));
}

void record_grab(bool grab)
{
    calls.push_back(std::string("grab ") + (grab ? "1" : "0"));
}

void record_key(uint32_t code, int32_t value)
{
    calls.push_back("key " + std::to_string(code) + " " + std::to_string(value));
}

void record_key_event(uint32_t keysym, uint32_t code, bool pressed)
{
    calls.push_back("event " + std::to_string(keysym) + " " + std::to_string(code) + " "
                    + (pressed ? "1" : "0"));
}

void record_insert(const char *text)
{
    calls.push_back(std::string("insert ") + text);
}

void record_replace(const char *text)
{
    calls.push_back(std::string("replace ") + text);
}

// Both flags end up in one word: "query 11" means both were set.
void record_query(bool auto_focus, bool report_no_field)
{
    calls.push_back(std::string("query ") + (auto_focus ? "1" : "0")
                    + (report_no_field ? "1" : "0"));
}

void record_deliver(const char *key, const char *value)
{
    calls.push_back(std::string("deliver ") + key + " " + value);
}

// take_hbbtv_part is the real function, so parts are checked and stored as in the program, while
// their delivery to the page is only recorded.
const host_command_io recording_io = {
    .copy_page_to_screen = record_copy,
    .clear_screen = record_clear,
    .empty_damage_list = record_empty_damage,
    .draw_overlays_if_allowed = record_overlays,
    .grab_input_devices = record_grab,
    .translate_key = record_key,
    .send_key_event = record_key_event,
    .insert_text_into_focus = record_insert,
    .replace_value_in_focus = record_replace,
    .query_focused_field = record_query,
    .take_hbbtv_part = take_hbbtv_part,
    .deliver_hbbtv_value = record_deliver,
};

// The code under test works on globals, so each test starts from cleared ones and cleans up what
// it may have left. There is no web view, so commands that need a page run their branch without
// one.
class HostCommands : public testing::Test {
protected:
    void SetUp() override
    {
        host_lines.clear();
        calls.clear();
        scripts.clear();
        options = {};
        run = {};
        pointer_mode_reset();
        // Without pixels "arata" skips the copy to the screen; a test that wants it sets a buffer
        // of its own.
        page_buffer = {};
        record_host_messages(host_lines, record_script);
        host_commands_set_io(&recording_io);
    }
    void TearDown() override
    {
        host_commands_set_io(nullptr);
        host_messages_set_io(nullptr);
        // A test may have pointed the buffer at an array on its own stack, which is gone by now.
        page_buffer = {};
        hbbtv_bridge_reset();
        pointer_mode_reset();
    }

    // Runs one line; returns its answers.
    std::vector<std::string> answers(const std::string &line, bool *go_on = nullptr)
    {
        // Only the host's lines are cleared here. The seam calls pile up, so tests clear them
        // where they matter.
        host_lines.clear();
        // The command line is changed in place, so it needs a writable copy with its own
        // terminating zero.
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        bool result = run_host_command(text.data());
        if (go_on)
            *go_on = result;
        return host_lines;
    }
    // For commands with at most one answer; silence comes back as an empty string.
    std::string answer(const std::string &line)
    {
        auto lines = answers(line);
        EXPECT_LE(lines.size(), 1u) << line;
        return lines.empty() ? "" : lines[0];
    }
};

using lines = std::vector<std::string>;

TEST_F(HostCommands, UnknownWordsMissingArgumentsAndConditions)
{
    // Covers the ways to be refused: an empty word, also from a leading space, wrong case, a
    // missing argument, an unmet condition, a tab that does not part word from argument, and
    // "favorit" without its question mark.
    const char *refused[] = {
        "",
        " url http://a",
        "URL http://a",
        "nimic",
        "url",
        "marire",
        "marire-pas",
        "text",
        "text64",
        "autentificare",
        "dialog",
        "tasta",
        "captura",
        "indicator-la 5 5",
        "hbbtv-parte app e30=",
        "hbbtv-ev e30=",
        "vizibil 1",
        "iesire\tacum",
        "favorit",
    };
    for (const char *line : refused) {
        EXPECT_EQ(answers(line), lines{ "EROARE comanda" }) << line;
        EXPECT_TRUE(calls.empty()) << line;
    }
    EXPECT_EQ(answers(std::string()), lines{ "EROARE comanda" });
}

TEST_F(HostCommands, ALineThatCannotBeACommand)
{
    // True, although the line was refused: an error must not end the run.
    EXPECT_TRUE(run_host_command(nullptr));
    EXPECT_EQ(host_lines, lines{ "EROARE comanda" });
}

TEST_F(HostCommands, ZoomFactorsAnyNumberOrNone)
{
    // Text without a number reads as 0 and is raised to the lowest zoom, 50. "2,5" stops at the
    // comma and counts as 2. 1e308 times 100 overflows to infinity and ends at 300. The steps all
    // start from 100 because without a page no zoom is stored.
    struct {
        const char *line, *answer;
    } cases[] = {
        { "marire 1.5", "MARIRE 150" },
        { "marire 9", "MARIRE 300" },
        { "marire 0.2", "MARIRE 50" },
        { "marire nimic", "MARIRE 50" },
        { "marire 1.234", "MARIRE 123" },
        { "marire nan", "MARIRE 50" },
        { "marire -nan", "MARIRE 50" },
        { "marire inf", "MARIRE 300" },
        { "marire -inf", "MARIRE 50" },
        { "marire 1e308", "MARIRE 300" },
        { "marire -1e308", "MARIRE 50" },
        { "marire 2,5", "MARIRE 200" },
        // From 100 without a page: the next step up, the last step down.
        { "marire-pas 1", "MARIRE 125" },
        { "marire-pas 99999999999999", "MARIRE 125" },
        { "marire-pas -1", "MARIRE 200" },
        { "marire-pas -99999999999999", "MARIRE 200" },
        { "marire-pas 0", "MARIRE 100" },
        { "marire-pas x", "MARIRE 100" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(c.line), c.answer) << c.line;
}

TEST_F(HostCommands, BorderSettings)
{
    EXPECT_EQ(answer("chenar 1 auto fundal gros rapid"), "CHENAR 1 auto fundal gros rapid");
    EXPECT_TRUE(run.border_on);
    // The words are stored as numbers: "auto" is 6, "fundal" 3, "gros" 2 and "rapid" 3.
    EXPECT_EQ(run.border_colour, 6);
    EXPECT_EQ(run.border_shape, 3);
    EXPECT_EQ(run.border_thickness, 2);
    EXPECT_EQ(run.border_pulse, 3);

    // Each line breaks one rule or more: a first field other than 0 or 1, wrong case, a double or
    // trailing blank, too few or too many fields, or a word in the wrong place.
    const char *invalid[] = {
        "chenar",
        "chenar 2 alb dreptunghi normal oprit",
        "chenar 1 Alb dreptunghi normal oprit",
        "chenar 0 alb  dreptunghi normal oprit",
        "chenar 0 alb dreptunghi normal",
        "chenar 0 alb dreptunghi normal oprit lent",
        "chenar 0 alb dreptunghi normal oprit ",
        "chenar 0 alb rotunjit gros verde",
        "chenar 01 alb dreptunghi normal oprit",
    };
    for (const char *line : invalid)
        EXPECT_EQ(answer(line), "EROARE chenar") << line;
    // A refused line changes nothing: the values of the first command are still there.
    EXPECT_TRUE(run.border_on);
    EXPECT_EQ(run.border_colour, 6);

    EXPECT_EQ(answer("chenar 0 galben dreptunghi subtire oprit"),
              "CHENAR 0 galben dreptunghi subtire oprit");
    EXPECT_FALSE(run.border_on);
    // Each of these words has the number 0, so the sum shows all four at once.
    EXPECT_EQ(run.border_colour + run.border_shape + run.border_thickness + run.border_pulse, 0);
}

TEST_F(HostCommands, VolumeDisplay)
{
    // The level is held between 0 and 100, and a second field other than 0 turns the answer into
    // level 0 with flag 1. Two blanks in a row make an empty field that reads as 0, so "40  3000"
    // still has three fields. Two or four fields are refused.
    struct {
        const char *line, *answer;
    } cases[] = {
        { "volum 150 0 100", "VOLUM 100 0" },
        { "volum 40 1 3000", "VOLUM 0 1" },
        { "volum 40 -3 3000", "VOLUM 0 1" },
        { "volum -5 0 0", "VOLUM 0 0" },
        { "volum 99999999999 0 99999999999", "VOLUM 100 0" },
        { "volum x y z", "VOLUM 0 0" },
        { "volum 40  3000", "VOLUM 40 0" },
        { "volum 40 1", "EROARE volum" },
        { "volum", "EROARE volum" },
        { "volum 1 2 3 4", "EROARE volum" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(c.line), c.answer) << c.line;
}

TEST_F(HostCommands, PointerModeAndPosition)
{
    // 1280 by 720 at a scale of 1.5 makes 1920 by 1080, so the pointer can reach 1919 and 1079 at
    // most.
    options.latime = 1280;
    options.inaltime = 720;
    options.scara = 1.5;
    // Without a number the command switches to the other state. With one it sets that state, and
    // it answers only if something changed: "7" means on, which it already was.
    EXPECT_EQ(answers("indicator"), lines{ "INDICATOR 1" });
    EXPECT_EQ(answers("indicator 7"), lines{});
    EXPECT_EQ(answers("indicator"), lines{ "INDICATOR 0" });
    EXPECT_EQ(answers("indicator 0"), lines{});
    // With pointer mode off the word is unknown, hence the general error.
    EXPECT_EQ(answers("indicator-la 10 10"), lines{ "EROARE comanda" });
    EXPECT_EQ(answers("indicator 1"), lines{ "INDICATOR 1" });

    // The rows build on each other: "indicator-la 20" keeps the 50 left by the row before. NaN
    // becomes 0, and 1e400 is too large for a double and ends at the edge like infinity.
    struct {
        const char *line;
        double x, y;
    } moves[] = {
        { "indicator-la 100.5 50", 100.5, 50 },   { "indicator-la 20", 20, 50 },
        { "indicator-la 99999 -5", 1919, 0 },     { "indicator-la nan nan", 0, 0 },
        { "indicator-la inf 1e400", 1919, 1079 }, { "indicator-la -inf 7", 0, 7 },
        { "indicator-la 3 nimic", 3, 0 },         { "indicator-la nimic", 0, 0 },
    };
    for (const auto &m : moves) {
        EXPECT_EQ(answers(m.line), lines{}) << m.line;
        EXPECT_EQ(overlay_inputs.pointer_x, m.x) << m.line;
        EXPECT_EQ(overlay_inputs.pointer_y, m.y) << m.line;
    }
}

TEST_F(HostCommands, KeysAndText)
{
    // 4294967399 is 2^32 + 103, so the key code wraps to 103, while the value stops at 2147483647.
    // In "text  doua" the first blank ends the word and the second belongs to the text. 65293 is
    // 0xff0d, the keysym of Return.
    struct {
        const char *line;
        std::vector<std::string> calls;
    } cases[] = {
        { "tasta 103", { "key 103 1" } },
        { "tasta 103 0", { "key 103 0" } },
        { "tasta 103 2", { "key 103 2" } },
        { "tasta  352", { "key 352 1" } },
        { "tasta 4294967399", { "key 103 1" } },
        { "tasta 103 99999999999", { "key 103 2147483647" } },
        { "tasta x", { "key 0 0" } },
        { "enter", { "event 65293 28 1", "event 65293 28 0" } },
        { "enter acum", { "event 65293 28 1", "event 65293 28 0" } },
        { "text  doua  cuvinte", { "insert  doua  cuvinte" } },
        { "text64 xIN0", { "insert \xc4\x83t" } },
        // Cut at a zero byte, invalid UTF-8 repaired.
        { "text64 YQBi", { "insert a" } },
        { "text64 /2E=",
          { "insert \xef\xbf\xbd"
            "a" } },
        { "valoare64 YWI=", { "replace ab" } },
        { "valoare64", { "replace " } },
        { "scrie", { "query 11" } },
    };
    for (const auto &c : cases) {
        // Needed in each round, as answers() does not clear the calls and the next row would see
        // those of the last.
        calls.clear();
        EXPECT_EQ(answers(c.line), lines{}) << c.line;
        EXPECT_EQ(calls, c.calls) << c.line;
    }
}

TEST_F(HostCommands, ShowAndHide)
{
    run.hidden = true;
    EXPECT_EQ(answers("arata"), lines{ "ARATAT" });
    EXPECT_FALSE(run.hidden);
    // No pixels yet, so nothing is copied and the devices are all that is touched.
    EXPECT_EQ(calls, (lines{ "grab 1" }));

    // With a page: shown whole at once, overlays drawn over it.
    uint8_t pixel[4] = {};
    // One pixel is enough, since show_browser only asks whether there are any.
    page_buffer = { pixel, 1, 1 };
    // Two arrows are left held down, so that showing the browser has something to release.
    handle_pointer_key(KEY_LEFT, 1);
    handle_pointer_key(KEY_DOWN, 1);
    calls.clear();
    EXPECT_EQ(answers("arata"), lines{ "ARATAT" });
    EXPECT_EQ(calls, (lines{ "grab 1", "copy 0", "overlays 0" }));
    EXPECT_FALSE(pointer_mode_state().held_left || pointer_mode_state().held_down);

    calls.clear();
    EXPECT_EQ(answers("ascunde"), lines{ "ASCUNS" });
    EXPECT_TRUE(run.hidden);
    // Outside HbbTV mode the last picture stays, so there is no "clear".
    EXPECT_EQ(calls, (lines{ "grab 0" }));

    // In HbbTV mode hiding also clears the screen.
    options.hbbtv = true;
    calls.clear();
    run.hidden = false;
    EXPECT_EQ(answers("ascunde"), lines{ "ASCUNS" });
    // The screen is cleared before the input devices are let go.
    EXPECT_EQ(calls, (lines{ "clear", "grab 0" }));
}

TEST_F(HostCommands, QuestionsWithoutAPage)
{
    // "-" stands for an address or title that does not exist.
    EXPECT_EQ(answers("favorit?"), lines{ "FAVORIT - -" });
    EXPECT_EQ(answers("adresa? x"), lines{ "CERERE adresa -" });
    // The directory does not exist, so the picture cannot be written.
    EXPECT_EQ(answers("captura /tmp/zyn-nu-exista/x.ppm"), lines{ "EROARE captura" });
    for (const char *line : { "url http://a/ b", "inapoi", "inainte", "reincarca" })
        EXPECT_EQ(answers(line), lines{}) << line;
}

TEST_F(HostCommands, AnswersToRequestsWithNoneOpen)
{
    // The words are known, so there is no error: an answer that comes when no request is open is
    // dropped silently.
    for (const char *line : { "autentificare dQ== cA==", "autentificare-anulata",
                              "dialog 1 YQ==", "alegere 2", "alegere" }) {
        EXPECT_EQ(answers(line), lines{}) << line;
        EXPECT_TRUE(calls.empty()) << line;
    }
}

TEST_F(HostCommands, VisibilityInHbbtvMode)
{
    options.hbbtv = true;
    // Without a view the command still answers. Any number but 0 means visible, and "nu" reads as
    // 0.
    EXPECT_EQ(answer("vizibil 1"), "VIZIBIL 1");
    EXPECT_EQ(answer("vizibil -3"), "VIZIBIL 1");
    EXPECT_EQ(answer("vizibil 0"), "VIZIBIL 0");
    EXPECT_EQ(answer("vizibil nu"), "VIZIBIL 0");
}

TEST_F(HostCommands, HbbtvPartsAndEvents)
{
    // A bridge of its own content manager, which it keeps; the object
    // script file is read once.
    {
        // The directory and this test's hold on the manager end with the block, so the rest shows
        // that the bridge needs neither.
        temp_dir dir;
        options.hbbtv_js = g_strdup((dir / "obiecte.js").c_str());
        ASSERT_TRUE(g_file_set_contents(options.hbbtv_js, "/* obiecte */", -1, nullptr));
        g_autoptr(WebKitUserContentManager) manager = webkit_user_content_manager_new();
        load_hbbtv_bridge(manager);
        g_clear_pointer(&options.hbbtv_js, g_free);
        // An ASSERT, because without a bridge every line below would be refused as unknown.
        ASSERT_TRUE(hbbtv_bridge_exists());
    }

    // Refused with the command's own error: no value, an unknown part, and "-" as the value.
    EXPECT_EQ(answers("hbbtv-parte app"), lines{ "EROARE hbbtv-parte" });
    EXPECT_EQ(answers("hbbtv-parte nimic e30="), lines{ "EROARE hbbtv-parte" });
    EXPECT_EQ(answers("hbbtv-parte app -"), lines{ "EROARE hbbtv-parte" });
    EXPECT_TRUE(calls.empty());

    // A changed part is delivered and rebuilds the state script once.
    EXPECT_EQ(answers("hbbtv-parte app e30="), lines{});
    EXPECT_EQ(answers("hbbtv-parte canal WzFd"), lines{});
    EXPECT_EQ(calls, (lines{ "deliver app {}", "deliver canal [1]" }));
    // Both changes share one idle source, whose id is not 0 while it waits.
    EXPECT_NE(hbbtv_bridge_state().rebuild_idle, 0u);
    // Runs what is pending without blocking, so the rebuild happens here and resets the id.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(hbbtv_bridge_state().rebuild_idle, 0u);
    calls.clear();
    // The same value again is still delivered to the page but, being no change, plans no rebuild.
    EXPECT_EQ(answers("hbbtv-parte app e30="), lines{});
    EXPECT_EQ(hbbtv_bridge_state().rebuild_idle, 0u);
    EXPECT_EQ(calls, (lines{ "deliver app {}" }));

    std::string longest;
    // 32768 groups of four characters make 131072, the longest event accepted; each decodes to
    // three bytes, 98304 in all.
    for (int i = 0; i < 131072 / 4; i++)
        longest += "QUFB"; // "AAA"
    calls.clear();
    EXPECT_EQ(answers("hbbtv-ev " + longest), lines{});
    EXPECT_EQ(calls.size(), 1u);
    // 11 is the length of "deliver ev " with its blank.
    EXPECT_EQ(calls[0].size(), 11u + 98304u);
    EXPECT_EQ(calls[0].substr(0, 14), "deliver ev AAA");
    // One character more is refused.
    EXPECT_EQ(answers("hbbtv-ev " + longest + "="), lines{ "EROARE hbbtv-ev" });
    calls.clear();
    // "-" is neither delivered nor answered with an error.
    EXPECT_EQ(answers("hbbtv-ev -"), lines{});
    EXPECT_TRUE(calls.empty());
}

TEST_F(HostCommands, ExitEndsTheRun)
{
    // Starts from another code, so that the 0 below must come from the command.
    run.exit_code = 3;
    bool go_on = true;
    EXPECT_EQ(answers("iesire", &go_on), lines{});
    EXPECT_FALSE(go_on);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(answers("iesire acum", &go_on), lines{});
    EXPECT_FALSE(go_on);
    // An ordinary command returns true again: the end of the run is told by the return value alone
    // and is not remembered here.
    answers("arata", &go_on);
    EXPECT_TRUE(go_on);
}

} // namespace
