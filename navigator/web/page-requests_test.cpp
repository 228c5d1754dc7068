#include "web/focused-field.h"
#include "web/page-requests.h"

#include "host/test-host-messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// The host lines written while f runs, prefix removed.
template <typename F> lines host_lines_of(F f)
{
    lines found;
    for (const std::string &line : stdout_lines_of(f)) {
        EXPECT_EQ(line.rfind("ZYN-NAV ", 0), 0u) << line;
        found.push_back(line.substr(8));
    }
    return found;
}

lines answer(const std::string &text, bool report_no_field)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return host_lines_of([&] { answer_field_query(buffer.data(), report_no_field); });
}

std::string base64(const std::string &text)
{
    gchar *encoded = g_base64_encode(reinterpret_cast<const guchar *>(text.data()), text.size());
    std::string result = encoded;
    g_free(encoded);
    return result;
}

std::string repeated(const std::string &piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += piece;
    return text;
}

class FieldRequests : public testing::Test {
protected:
    void TearDown() override { focused_field_reset(); }
};

TEST_F(FieldRequests, QueryAnswersBecomeRequests)
{
    struct {
        std::string answer;
        bool report;
        lines wanted;
    } cases[] = {
        { "text\nab c", true, { "CERERE tastatura text " + base64("ab c") } },
        { "zona\nrand 1\nrand 2", false, { "CERERE tastatura zona " + base64("rand 1\nrand 2") } },
        { "numar\n", true, { "CERERE tastatura numar -" } },
        { "text", true, { "CERERE tastatura text -" } },
        // Whatever the page puts in a password's place never leaves.
        { "parola\ntainic", true, { "CERERE tastatura parola -" } },
        { "niciunul\n", false, {} },
        // The page answers in its own world: only the five words count.
        { "text x\nCAMP zona", false, {} },
        { "zona \nv", false, {} },
        { "TEXT\nv", false, {} },
        { "", false, {} },
        { "text x\nCAMP zona", true, { "SCRIS fara-camp" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(c.answer, c.report), c.wanted) << c.answer;
}

TEST_F(FieldRequests, ValuesAreCutTo4096Characters)
{
    struct {
        std::string value, sent;
    } cases[] = {
        { repeated("a", 5000), repeated("a", 4096) },
        { repeated("a", 4096), repeated("a", 4096) },
        // Characters, not bytes: two-byte letters are not split.
        { repeated("\xc4\x83", 5000), repeated("\xc4\x83", 4096) },
        { repeated("a", 4095) + "\xf0\x9f\x93\xba" + "bc",
          repeated("a", 4095) + "\xf0\x9f\x93\xba" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer("text\n" + c.value, false),
                  lines{ "CERERE tastatura text " + base64(c.sent) })
            << c.value.size();
}

TEST_F(FieldRequests, NoFieldHintRunsAgainFromEachReport)
{
    EXPECT_EQ(answer("niciunul\n", true), lines{ "SCRIS fara-camp" });
    guint first = overlay_inputs.no_field_hint_timer;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(answer("niciunul\n", true), lines{ "SCRIS fara-camp" });
    EXPECT_NE(overlay_inputs.no_field_hint_timer, 0u);
    EXPECT_NE(overlay_inputs.no_field_hint_timer, first);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, first), nullptr);
    // A plain query without a field leaves the hint alone.
    guint second = overlay_inputs.no_field_hint_timer;
    EXPECT_EQ(answer("niciunul\n", false), lines{});
    EXPECT_EQ(overlay_inputs.no_field_hint_timer, second);
}

TEST_F(FieldRequests, KindReportsOnlyChangesOfKnownWords)
{
    JSCContext *context = jsc_context_new();
    auto post = [&](JSCValue *value) {
        lines sent = host_lines_of([&] { on_field_kind(nullptr, value, nullptr); });
        g_object_unref(value);
        return sent;
    };
    auto word = [&](const char *text) { return jsc_value_new_string(context, text); };

    EXPECT_EQ(post(word("parola")), lines{ "CAMP parola" });
    EXPECT_TRUE(overlay_inputs.field_focused);
    EXPECT_EQ(post(word("parola")), lines{});
    EXPECT_EQ(post(word("text")), lines{ "CAMP text" });
    for (const char *bad : { "text x\nCAMP zona", "zona ", "", "niciunul niciunul", "Text",
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" })
        EXPECT_EQ(post(word(bad)), lines{}) << bad;
    EXPECT_EQ(post(jsc_value_new_number(context, 5)), lines{});
    EXPECT_EQ(post(jsc_value_new_null(context)), lines{});
    EXPECT_STREQ(focused_field_kind(), "text");
    EXPECT_EQ(post(word("niciunul")), lines{ "CAMP niciunul" });
    EXPECT_FALSE(overlay_inputs.field_focused);

    // A commit forgets a reported kind, and only then says so.
    EXPECT_EQ(host_lines_of(reset_field_kind), lines{});
    EXPECT_EQ(post(word("zona")), lines{ "CAMP zona" });
    EXPECT_EQ(host_lines_of(reset_field_kind), lines{ "CAMP niciunul" });
    EXPECT_FALSE(overlay_inputs.field_focused);
    EXPECT_STREQ(focused_field_kind(), "niciunul");
    g_object_unref(context);
}

// A menu made without the engine: no items, but its "close" notification
// and its references work as the engine's do.
WebKitOptionMenu *new_menu()
{
    return WEBKIT_OPTION_MENU(g_object_new(WEBKIT_TYPE_OPTION_MENU, nullptr));
}

guint references(gpointer object)
{
    return G_OBJECT(object)->ref_count;
}

TEST(OptionMenus, EachReferenceIsDroppedExactlyOnce)
{
    WebKitOptionMenu *first = new_menu(), *second = new_menu(), *third = new_menu();
    lines sent = host_lines_of([&] { on_show_option_menu(nullptr, first, nullptr, nullptr); });
    EXPECT_EQ(sent, lines{ "CERERE alegere " + base64("{\"optiuni\":[],\"ales\":-1}") });
    EXPECT_EQ(page_requests_state().option_menu, first);
    EXPECT_EQ(references(first), 2u);

    // A newer menu closes the pending one: dropped once by its "close"
    // handler, not a second time by the replacement.
    host_lines_of([&] { on_show_option_menu(nullptr, second, nullptr, nullptr); });
    EXPECT_EQ(page_requests_state().option_menu, second);
    EXPECT_EQ(references(first), 1u);
    EXPECT_EQ(references(second), 2u);

    // The engine closing an old menu again changes nothing.
    webkit_option_menu_close(first);
    EXPECT_EQ(references(first), 1u);
    EXPECT_EQ(page_requests_state().option_menu, second);

    // The host's answer: closed and dropped once.
    EXPECT_EQ(host_lines_of([] { choose_menu_option(0); }), lines{});
    EXPECT_EQ(page_requests_state().option_menu, nullptr);
    EXPECT_EQ(references(second), 1u);

    // The engine closes a pending menu by itself; a late answer does nothing.
    host_lines_of([&] { on_show_option_menu(nullptr, third, nullptr, nullptr); });
    webkit_option_menu_close(third);
    EXPECT_EQ(page_requests_state().option_menu, nullptr);
    EXPECT_EQ(references(third), 1u);
    EXPECT_EQ(host_lines_of([] { choose_menu_option(0); }), lines{});
    EXPECT_EQ(references(third), 1u);

    g_object_unref(first);
    g_object_unref(second);
    g_object_unref(third);
}

// A script dialog as the engine would hand it over, and what the browser did
// with it.
struct fake_dialog {
    WebKitScriptDialogType type;
    const char *message, *default_text;
    int references = 1; // the engine's own
    int closed = 0;
    bool confirmed = false, text_set = false;
    std::string text;
};

fake_dialog *fake(WebKitScriptDialog *dialog)
{
    return reinterpret_cast<fake_dialog *>(dialog);
}

WebKitScriptDialog *as_dialog(fake_dialog &dialog)
{
    return reinterpret_cast<WebKitScriptDialog *>(&dialog);
}

const script_dialog_io fake_dialogs = {
    .ref =
        [](WebKitScriptDialog *d) {
            fake(d)->references++;
            return d;
        },
    .unref = [](WebKitScriptDialog *d) { fake(d)->references--; },
    .close = [](WebKitScriptDialog *d) { fake(d)->closed++; },
    .get_dialog_type = [](WebKitScriptDialog *d) { return fake(d)->type; },
    .get_message = [](WebKitScriptDialog *d) { return fake(d)->message; },
    .prompt_get_default_text = [](WebKitScriptDialog *d) { return fake(d)->default_text; },
    .confirm_set_confirmed = [](WebKitScriptDialog *d, gboolean yes) { fake(d)->confirmed = yes; },
    .prompt_set_text =
        [](WebKitScriptDialog *d, const char *text) {
            fake(d)->text_set = true;
            fake(d)->text = text;
        },
};

// A dialog left open would keep its page waiting for good.
TEST(ScriptDialogs, NewerDialogDismissesThePendingOne)
{
    script_dialogs_set_io(&fake_dialogs);
    fake_dialog confirm = { WEBKIT_SCRIPT_DIALOG_CONFIRM, "Sigur?", nullptr };
    fake_dialog prompt = { WEBKIT_SCRIPT_DIALOG_PROMPT, "Nume", "implicit" };
    fake_dialog again = { WEBKIT_SCRIPT_DIALOG_CONFIRM, "Din nou?", nullptr };

    EXPECT_EQ(host_lines_of([&] { on_script_dialog(nullptr, as_dialog(confirm), nullptr); }),
              lines{ "CERERE dialog confirmare " + base64("Sigur?") });
    EXPECT_EQ(confirm.references, 2);
    // Each newer dialog closes the pending one unanswered, so that it
    // returns as dismissed, and releases it once.
    EXPECT_EQ(host_lines_of([&] { on_script_dialog(nullptr, as_dialog(prompt), nullptr); }),
              lines{ "CERERE dialog intrebare " + base64("Nume") + " " + base64("implicit") });
    EXPECT_EQ(host_lines_of([&] { on_script_dialog(nullptr, as_dialog(again), nullptr); }),
              lines{ "CERERE dialog confirmare " + base64("Din nou?") });
    for (fake_dialog *old : { &confirm, &prompt }) {
        EXPECT_EQ(old->closed, 1) << old->message;
        EXPECT_FALSE(old->confirmed || old->text_set) << old->message;
        EXPECT_EQ(old->references, 1) << old->message;
    }
    EXPECT_EQ(page_requests_state().script_dialog, as_dialog(again));
    EXPECT_EQ(again.references, 2);

    // The host's answer goes to the newest only.
    answer_script_dialog(true, nullptr);
    EXPECT_TRUE(again.confirmed);
    EXPECT_EQ(again.closed, 1);
    EXPECT_EQ(again.references, 1);
    EXPECT_EQ(page_requests_state().script_dialog, nullptr);
    EXPECT_FALSE(confirm.confirmed);
    EXPECT_EQ(confirm.closed + prompt.closed, 2);

    // The tests' reset dismisses a pending dialog the same way.
    fake_dialog left = { WEBKIT_SCRIPT_DIALOG_ALERT, "Lasat", nullptr };
    host_lines_of([&] { on_script_dialog(nullptr, as_dialog(left), nullptr); });
    page_requests_reset();
    EXPECT_EQ(left.closed, 1);
    EXPECT_EQ(left.references, 1);
    EXPECT_EQ(page_requests_state().script_dialog, nullptr);
    script_dialogs_set_io(nullptr);
}

} // namespace
