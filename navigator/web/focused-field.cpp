/*
 * Tracks which kind of field has the focus in the page, tells the host and the overlays, and reads
 * or changes that field on request. Focus changes are posted by a page script and arrive in
 * on_field_kind; a query runs another script, whose result passes through on_field_query_result to
 * answer_field_query. Both paths accept only the words in field_kinds. The last reported kind is
 * kept here, while the focus flag and the hint timer sit in overlay_inputs, shared with the
 * overlays.
 */
#include "web/focused-field.h"

#include "compositor/overlays.h"
#include "host/host-messages.h"
#include "web/page-script.h"

#include <cstring>

struct nav_focused_field_state {
    // Holds one of the words in field_kinds at all times; the longest has 8 characters, so none is
    // cut.
    char kind[16] = "niciunul";
};

static nav_focused_field_state state;

// The page answers in its own script world, so whatever it says is checked
// here: a kind must be one of these words, and a value is cut before it is
// encoded, so that no answer can shift the fields of a line or make a huge
// one.
static const char *const field_kinds[] = { "niciunul", "text", "parola", "numar", "zona" };
// The query script slices at 4096 too, but a page can answer without it, so this limit is the one
// that holds. At four UTF-8 bytes a character it allows 16384 bytes, or 21848 characters of
// base64.
static constexpr int field_value_max_chars = 4096;
static constexpr guint no_field_hint_ms = 2500;

static bool is_field_kind(const char *word)
{
    for (const char *kind : field_kinds)
        if (strcmp(word, kind) == 0)
            return true;
    return false;
}

static void set_field_focused(bool focused)
{
    // Going from a text field to a password field changes the kind but not this flag, so the
    // overlays are not refreshed for it.
    if (focused == overlay_inputs.field_focused)
        return;
    overlay_inputs.field_focused = focused;
    refresh_overlays();
}

const char *focused_field_kind()
{
    // Points into the state itself: the text changes with the next report, so a caller that needs
    // the old kind must copy it.
    return state.kind;
}

void reset_field_kind()
{
    if (strcmp(state.kind, "niciunul") == 0)
        return;
    g_strlcpy(state.kind, "niciunul", sizeof state.kind);
    send_to_host("CAMP niciunul");
    set_field_focused(false);
}

void focused_field_reset()
{
    // The timer goes first, so that it cannot fire into the cleared state. Unlike
    // reset_field_kind, this sends the host nothing and refreshes no overlay.
    g_clear_handle_id(&overlay_inputs.no_field_hint_timer, g_source_remove);
    overlay_inputs.field_focused = false;
    state = {};
}

void page_reported_field_kind(const char *kind)
{
    // Repeats are dropped as well, so the host gets a line only on a change: the reports text,
    // text, parola give two lines.
    if (!kind || !is_field_kind(kind) || strcmp(kind, state.kind) == 0)
        return;
    // Stored before anyone is told, so that code run by the refresh already reads the new kind.
    g_strlcpy(state.kind, kind, sizeof state.kind);
    send_to_hostf("CAMP %s", state.kind);
    set_field_focused(strcmp(state.kind, "niciunul") != 0);
}

void on_field_kind(WebKitUserContentManager *, JSCValue *message, gpointer)
{
    // The conversion below would turn other types into text too, and for an object that can run a
    // toString of the page's own.
    if (!jsc_value_is_string(message))
        return;
    g_autofree gchar *kind = jsc_value_to_string(message);
    page_reported_field_kind(kind);
}

// clang-format off: the scripts keep one statement or macro a line
// zynFel: the kind of an element, shared by the field kind script and the
// field query scripts.
#define ZYN_FIELD_CLASSIFIER                                                                     \
    "function zynFel(e){"                                                                        \
    "if(!e)return'niciunul';"                                                                    \
    "if(e.isContentEditable||e.localName==='textarea')return'zona';"                           \
    "if(e.localName!=='input')return'niciunul';"                                                 \
    "var t=(e.getAttribute('type')||'text').toLowerCase();"                                      \
    "if(t==='password')return'parola';"                                                          \
    "if(t==='number'||t==='tel')return'numar';"                                                  \
    "if(t==='text'||t==='search'||t==='url'||t==='email')return'text';"                         \
    "return'niciunul';}"

// Once per document; a frame's element is left to the frame's own copy.
const char field_kind_script[] =
    "(function(){"
    "if(window.__zynNav)return;"
    "window.__zynNav=true;"
    ZYN_FIELD_CLASSIFIER
    "function raport(){try{"
    "var e=document.activeElement;"
    "while(e&&e.shadowRoot&&e.shadowRoot.activeElement)e=e.shadowRoot.activeElement;"
    "if(e&&(e.localName==='iframe'||e.localName==='frame'))return;"
    "window.webkit.messageHandlers.zynnav.postMessage(zynFel(e));"
    "}catch(x){}}"
    "document.addEventListener('focusin',raport,true);"
    "document.addEventListener('focusout',function(){setTimeout(raport,0);},true);"
    "})();";

// The innermost same-origin document with the focus and, through shadow
// roots, its focused element: d and e.
#define ZYN_FOCUSED_ELEMENT                                                                      \
    "var d=document,e;"                                                                          \
    "for(;;){e=d.activeElement;var c=null;"                                                      \
    "try{c=e&&e.contentDocument;}catch(x){}"                                                     \
    "if(!c)break;d=c;}"                                                                          \
    "e=d.activeElement;"                                                                         \
    "while(e&&e.shadowRoot&&e.shadowRoot.activeElement)e=e.shadowRoot.activeElement;"

// Answers "kind\nvalue"; with auto-focus, first focuses the first visible
// editable element when nothing editable has the focus.
#define ZYN_FIELD_QUERY(auto_focus)                                                              \
    "(function(){try{"                                                                           \
    ZYN_FIELD_CLASSIFIER                                                                         \
    ZYN_FOCUSED_ELEMENT                                                                          \
    "var k=zynFel(e);"                                                                           \
    "if(" auto_focus "&&k==='niciunul'){"                                                        \
    "var l=d.querySelectorAll('input,textarea,[contenteditable]'),"                              \
    "h=window.innerHeight,w=window.innerWidth;"                                                  \
    "for(var i=0;i<l.length;i++){var f=l[i],g=zynFel(f);"                                        \
    "if(g==='niciunul'||f.disabled||f.readOnly)continue;"                                        \
    "var r=f.getBoundingClientRect();"                                                           \
    "if(r.width<4||r.height<4)continue;"                                                         \
    "if(r.bottom<=0||r.right<=0||r.top>=h||r.left>=w)continue;"                                  \
    "f.focus();e=f;k=g;break;}}"                                                                 \
    "var v='';"                                                                                  \
    "if(k!=='parola'&&k!=='niciunul'){"                                                          \
    "v=typeof e.value==='string'?e.value:(e.innerText||'');"                                     \
    "v=String(v).slice(0,4096);}"                                                                \
    "return k+'\\n'+v;"                                                                          \
    "}catch(x){return null;}})()"
// clang-format on

static const char field_query_script[] = ZYN_FIELD_QUERY("false");
// The macro pastes its argument between string literals, so it must be a quoted word. With "false"
// the condition can't hold and the script leaves the focus where it is.
static const char field_query_script_auto_focus[] = ZYN_FIELD_QUERY("true");

static gboolean on_no_field_hint_end(gpointer)
{
    // Zeroed before the refresh, so the overlays find no hint pending, and show_no_field_hint
    // won't remove a source that has already ended.
    overlay_inputs.no_field_hint_timer = 0;
    refresh_overlays();
    return G_SOURCE_REMOVE;
}

static void show_no_field_hint()
{
    send_to_host("SCRIS fara-camp");
    // A new hint restarts the time: asked for again after 1000 ms, it ends at 3500 ms. The old
    // timer left running would cut it short.
    if (overlay_inputs.no_field_hint_timer)
        g_source_remove(overlay_inputs.no_field_hint_timer);
    overlay_inputs.no_field_hint_timer =
        g_timeout_add(no_field_hint_ms, on_no_field_hint_end, nullptr);
    refresh_overlays();
}

// Works in place, so answer must be writable and end in a null byte. "text\nabc" is split into the
// kind "text" and the value "abc", and one CERERE line carries both, the value encoded.
void answer_field_query(char *answer, bool report_no_field)
{
    // Only the first newline separates; later ones belong to the value, as in "zona\na\nb", whose
    // value has two lines.
    char *value = strchr(answer, '\n');
    if (value)
        *value++ = '\0';
    // An unknown word counts as no field, so no other word from the page gets into the line. A
    // known one still points into answer, which must stay unchanged there until the line is built.
    const char *kind = is_field_kind(answer) ? answer : "niciunul";
    if (strcmp(kind, "niciunul") == 0) {
        if (report_no_field)
            show_no_field_hint();
        return;
    }
    // A password's value never leaves the browser, whatever the page said.
    gchar *value64 = nullptr;
    if (value && strcmp(kind, "parola") != 0) {
        // At most 4096 characters; the finder stops at the end of the text.
        char *end = value, *limit = value + strlen(value);
        // The finder steps over whole characters, so the cut never splits a UTF-8 sequence. It
        // gives null once it reaches the limit: 4096 characters pass uncut, while with 4097 the
        // end lands on the last one, which is dropped.
        for (int n = 0; end && n < field_value_max_chars; n++)
            end = g_utf8_find_next_char(end, limit);
        if (end)
            *end = '\0';
        value64 = encode_base64_text(value);
    } else {
        // Reached for a password and for an answer without a newline. The line still needs its
        // second field, and the fuzz check expects "-" there for a password.
        value64 = encode_base64_text(nullptr);
    }
    // The line holds the value too: wiped like it.
    gchar *line = g_strdup_printf("CERERE tastatura %s %s", kind, value64);
    send_to_host(line);
    wipe_free(line);
    wipe_free(value64);
}

static void on_field_query_result(GObject *web_view, GAsyncResult *result, gpointer user_data)
{
    JSCValue *value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr);
    // Null means the script could not be run or its result not fetched; the query then ends
    // without a line to the host.
    if (!value)
        return;
    // The script returns null when it catches an exception, which is not a string and so is
    // ignored as well.
    if (jsc_value_is_string(value)) {
        gchar *answer = jsc_value_to_string(value);
        // Cut in place below: wiped over its whole length, not only up to the cut.
        size_t length = strlen(answer);
        answer_field_query(answer, GPOINTER_TO_INT(user_data) != 0);
        // A plain memset just before the free could be optimized away; explicit_bzero is not.
        explicit_bzero(answer, length);
        g_free(answer);
    }
    g_object_unref(value);
}

void query_focused_field(bool auto_focus, bool report_no_field)
{
    // Only starts the script; the answer comes later in the callback. The flag travels inside the
    // pointer itself, so there is nothing to free.
    run_page_script(auto_focus ? field_query_script_auto_focus : field_query_script,
                    on_field_query_result, GINT_TO_POINTER(report_no_field ? 1 : 0));
}

// clang-format off: these scripts too
void insert_text_into_focus(const char *text)
{
    // The script comes in two halves around the text, which becomes the argument t. The command
    // runs on d, the document that holds the focus, since the top document's command would not
    // reach a field inside a frame. A selection there is replaced.
    run_page_script_with_text("(function(t){try{"
                              ZYN_FOCUSED_ELEMENT
                              "d.execCommand('insertText',false,t);"
                              "}catch(x){}})(",
                              text, ");");
}

void replace_value_in_focus(const char *text)
{
    // Everything is selected first, so the insertion replaces the old value. Inputs and textareas
    // have select(); an editable element without it, or one whose select() throws, gets selectAll.
    // An empty text deletes the selection, which leaves the field empty.
    run_page_script_with_text("(function(t){try{"
                              ZYN_FOCUSED_ELEMENT
                              "if(!e)return;"
                              "try{if(typeof e.select==='function')e.select();"
                              "else d.execCommand('selectAll',false,null);}"
                              "catch(x){d.execCommand('selectAll',false,null);}"
                              "if(t.length)d.execCommand('insertText',false,t);"
                              "else d.execCommand('delete',false,null);"
                              "}catch(x){}})(",
                              text, ");");
}
// clang-format on
