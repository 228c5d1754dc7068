/*
 * Carries requests from the page to the host and the host's answers back into the page. Field
 * kinds are announced by a page script or fetched by a query; option menus, script dialogs and
 * authentication requests go out as a CERERE line while the WebKit object waits in a pending
 * global. One object of each sort can wait: a new one first dismisses the earlier, and an answer
 * with nothing pending does nothing. The globals are shared without locking, so the handlers and
 * the answers must run on the same thread.
 */
#include "host/host-requests.h"

#include "host/host-messages.h"
#include "overlays/overlays.h"

#include <cstring>

// The kind last reported with a CAMP line, compared against to drop repeats. The longest word,
// "niciunul", takes 9 of the 16 bytes with its terminator.
char field_kind[16] = "niciunul";
// True while field_kind is other than "niciunul". Change it through set_field_focused, which
// refreshes the overlays.
bool field_focused;
// Source id of the running hint timeout, 0 when none runs.
guint no_field_hint_timer;

// Each of these three pointers owns a reference from the moment the request arrives until it is
// answered, dismissed or closed by the engine; nullptr means that nothing waits.
WebKitOptionMenu *pending_option_menu;
WebKitScriptDialog *pending_script_dialog;
WebKitAuthenticationRequest *pending_auth_request;

// The page answers in its own script world, so whatever it says is checked
// here: a kind must be one of these words, and a value is cut before it is
// encoded, so that no answer can shift the fields of a line or make a huge
// one.
static const char *const field_kinds[] = { "niciunul", "text", "parola", "numar", "zona" };
// Counted in characters, not bytes: in UTF-8 the value can take up to four times as many bytes
// before it is encoded.
static constexpr int field_value_max_chars = 4096;
static constexpr guint no_field_hint_ms = 2500;

static bool is_field_kind(const char *word)
{
    for (const char *kind : field_kinds)
        if (strcmp(word, kind) == 0)
            return true;
    return false;
}

// Refreshes the overlays just when the state flips: going from a "text" field to a "numar" one
// sends a new CAMP line but leaves this at true.
static void set_field_focused(bool focused)
{
    if (focused == field_focused)
        return;
    field_focused = focused;
    refresh_overlays();
}

// Returns to the state without a field as if the page had reported it. Silent when already there,
// so the host gets no repeated line.
void reset_field_kind()
{
    if (strcmp(field_kind, "niciunul") == 0)
        return;
    g_strlcpy(field_kind, "niciunul", sizeof field_kind);
    send_to_host("CAMP niciunul");
    set_field_focused(false);
}

void on_field_kind(WebKitUserContentManager *, JSCValue *message, gpointer)
{
    // A message can be any JavaScript value; anything but a string is dropped instead of being
    // converted.
    if (!jsc_value_is_string(message))
        return;
    g_autofree gchar *kind = jsc_value_to_string(message);
    // Repeats are dropped as well, so moving between two fields of the same kind sends nothing.
    if (!kind || !is_field_kind(kind) || strcmp(kind, field_kind) == 0)
        return;
    g_strlcpy(field_kind, kind, sizeof field_kind);
    send_to_hostf("CAMP %s", field_kind);
    set_field_focused(strcmp(field_kind, "niciunul") != 0);
}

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

// The macro's argument lands in the script's condition, so with "false" the search for a field
// can't run. With "true" it takes the first enabled, writable match in document order that
// measures at least 4 by 4 pixels and overlaps the window. For a password the script already
// returns an empty value, and on an exception it returns null, which on_field_query_result
// ignores.
static const char field_query_script[] = ZYN_FIELD_QUERY("false");
static const char field_query_script_auto_focus[] = ZYN_FIELD_QUERY("true");

static gboolean on_no_field_hint_end(gpointer)
{
    // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten first; a stale one
    // would make show_no_field_hint remove a source that no longer exists.
    no_field_hint_timer = 0;
    refresh_overlays();
    return G_SOURCE_REMOVE;
}

static void show_no_field_hint()
{
    send_to_host("SCRIS fara-camp");
    // The earlier timeout is removed so that it can't end the new hint early: shown again after 2
    // seconds, the hint ends 4.5 seconds after it first appeared.
    if (no_field_hint_timer)
        g_source_remove(no_field_hint_timer);
    no_field_hint_timer = g_timeout_add(no_field_hint_ms, on_no_field_hint_end, nullptr);
    refresh_overlays();
}

// Splits "kind\nvalue" in place, so the caller's buffer is modified. For example, "text\nabc"
// sends "CERERE tastatura text YWJj", while "parola\nabc" sends "CERERE tastatura parola -". An
// unknown kind counts as no field and sends no keyboard request.
void answer_field_query(char *answer, bool report_no_field)
{
    // The first newline ends the kind; later ones belong to the value, as in a text of several
    // lines. Without a newline value stays nullptr and is sent as "-".
    char *value = strchr(answer, '\n');
    if (value)
        *value++ = '\0';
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
        for (int n = 0; end && n < field_value_max_chars; n++)
            end = g_utf8_find_next_char(end, limit);
        // The finder gives nullptr once it reaches limit, so a text of up to 4096 characters stays
        // whole. Otherwise end is at the start of character 4097, and the cut falls between two
        // characters.
        if (end)
            *end = '\0';
        value64 = encode_base64_text(value);
    } else {
        // Gives "-", which keeps the number of fields in the line the same.
        value64 = encode_base64_text(nullptr);
    }
    // The line holds the value too: wiped like it.
    gchar *line = g_strdup_printf("CERERE tastatura %s %s", kind, value64);
    send_to_host(line);
    wipe_free(line);
    wipe_free(value64);
}

// Takes up the page's answer to query_focused_field; user_data holds report_no_field as 0 or 1. A
// failed evaluation gives nullptr and a caught script exception a null value, and in both cases
// the host hears nothing.
static void on_field_query_result(GObject *web_view, GAsyncResult *result, gpointer user_data)
{
    JSCValue *value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr);
    if (!value)
        return;
    if (jsc_value_is_string(value)) {
        gchar *answer = jsc_value_to_string(value);
        // Cut in place below: wiped over its whole length, not only up to the cut.
        size_t length = strlen(answer);
        answer_field_query(answer, GPOINTER_TO_INT(user_data) != 0);
        explicit_bzero(answer, length);
        g_free(answer);
    }
    g_object_unref(value);
}

// Starts the query; the answer arrives later in on_field_query_result. The flag travels inside the
// pointer itself, so there is nothing to allocate or free. With auto_focus the query may move the
// page's focus.
void query_focused_field(bool auto_focus, bool report_no_field)
{
    run_page_script(auto_focus ? field_query_script_auto_focus : field_query_script,
                    on_field_query_result, GINT_TO_POINTER(report_no_field ? 1 : 0));
}

// Inserts at the caret, replacing a selection, in the document that really has the focus, which
// may belong to a same-origin frame. The text is passed apart from the two halves of the script
// and arrives as its argument t; don't paste it into the code.
void insert_text_into_focus(const char *text)
{
    run_page_script_with_text("(function(t){try{"
                              ZYN_FOCUSED_ELEMENT
                              "d.execCommand('insertText',false,t);"
                              "}catch(x){}})(",
                              text, ");");
}

// Selects the whole content, then inserts over it: "vechi" with the text "nou" becomes "nou".
// Elements without select(), such as contenteditable ones, and those where it throws use selectAll
// instead. An empty text takes the delete command, which clears the selection.
void replace_value_in_focus(const char *text)
{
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

// Runs when the engine closes the menu and also from inside choose_menu_option. The comparison
// keeps a late signal from an earlier menu from dropping the one that waits now.
static void on_option_menu_closed(WebKitOptionMenu *menu, gpointer)
{
    if (menu == pending_option_menu)
        g_clear_object(&pending_option_menu);
}

// The option-menu document: {"optiuni":[[label,enabled,group],...],"ales":N}
// over the first 500 items; N the first selected among them, else -1.
static constexpr guint option_menu_max_items = 500;

// An enabled "A" and a disabled but selected "B" give {"optiuni":[["A",1,0],["B",0,0]],"ales":1}.
// Disabled items and group labels stay in the list, so that positions equal the engine's indexes,
// which choose_menu_option takes. The caller frees the result.
static gchar *option_menu_document(WebKitOptionMenu *menu)
{
    guint count = MIN(webkit_option_menu_get_n_items(menu), option_menu_max_items);
    int chosen = -1;
    GString *document = g_string_new("{\"optiuni\":[");
    for (guint i = 0; i < count; i++) {
        WebKitOptionMenuItem *item = webkit_option_menu_get_item(menu, i);
        const char *label = webkit_option_menu_item_get_label(item);
        if (i > 0)
            g_string_append_c(document, ',');
        g_string_append_c(document, '[');
        // append_json_string reads its text without a null check, so a missing label becomes an
        // empty one.
        append_json_string(document, label ? label : "");
        g_string_append_printf(document, ",%d,%d]",
                               webkit_option_menu_item_is_enabled(item) ? 1 : 0,
                               webkit_option_menu_item_is_group_label(item) ? 1 : 0);
        if (chosen < 0 && webkit_option_menu_item_is_selected(item))
            chosen = static_cast<int>(i);
    }
    g_string_append_printf(document, "],\"ales\":%d}", chosen);
    return g_string_free(document, FALSE);
}

gboolean on_show_option_menu(WebKitWebView *, WebKitOptionMenu *menu, WebKitRectangle *, gpointer)
{
    // The earlier menu closes as if dismissed.
    choose_menu_option(-1);
    // The answer comes after this handler has returned, so the menu needs a reference of its own
    // until then.
    pending_option_menu = WEBKIT_OPTION_MENU(g_object_ref(menu));
    g_signal_connect(menu, "close", G_CALLBACK(on_option_menu_closed), nullptr);

    g_autofree gchar *document = option_menu_document(menu);
    // Base64 holds no blanks or line breaks, so labels can't add fields or lines to the message.
    g_autofree gchar *document64 = encode_base64_text(document);
    send_to_hostf("CERERE alegere %s", document64);
    // TRUE keeps WebKit from showing its own menu.
    return TRUE;
}

// Dialogs are reached through this table alone, so that a replacement can stand in for the engine.
static const script_dialog_io engine_dialogs = {
    .ref = webkit_script_dialog_ref,
    .unref = webkit_script_dialog_unref,
    .close = webkit_script_dialog_close,
    .get_dialog_type = webkit_script_dialog_get_dialog_type,
    .get_message = webkit_script_dialog_get_message,
    .prompt_get_default_text = webkit_script_dialog_prompt_get_default_text,
    .confirm_set_confirmed = webkit_script_dialog_confirm_set_confirmed,
    .prompt_set_text = webkit_script_dialog_prompt_set_text,
};
static const script_dialog_io *dialogs = &engine_dialogs;

// Swap the table while no dialog is pending: one taken with the old table's ref would otherwise be
// released with the new table's unref.
void script_dialogs_set_io(const script_dialog_io *replacement)
{
    dialogs = replacement ? replacement : &engine_dialogs;
}

// Alerts and types not listed share "alerta", the kind for which answer_script_dialog has nothing
// to set.
static const char *script_dialog_kind(WebKitScriptDialog *dialog)
{
    switch (dialogs->get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return "confirmare";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return "intrebare";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return "parasire";
    default:
        return "alerta";
    }
}

// Closes, releases and forgets a pending script dialog.
static void close_script_dialog()
{
    if (!pending_script_dialog)
        return;
    // Closed while the reference still holds the dialog; g_clear_pointer then releases it and sets
    // the global to nullptr.
    dialogs->close(pending_script_dialog);
    g_clear_pointer(&pending_script_dialog, dialogs->unref);
}

gboolean on_script_dialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer)
{
    // The page's earlier dialog returns as if dismissed.
    close_script_dialog();
    // The reference lets the dialog outlive this handler; the page's script stays blocked until it
    // is closed.
    pending_script_dialog = dialogs->ref(dialog);

    const char *kind = script_dialog_kind(dialog);
    g_autofree gchar *message64 = encode_base64_text(dialogs->get_message(dialog));
    // A default text exists for prompts alone, so their line has one more field: the message "a"
    // gives "CERERE dialog intrebare YQ== -" for a prompt without a default, and "CERERE dialog
    // alerta YQ==" for an alert.
    if (dialogs->get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        g_autofree gchar *default64 =
            encode_base64_text(dialogs->prompt_get_default_text(dialog));
        send_to_hostf("CERERE dialog %s %s %s", kind, message64, default64);
    } else {
        send_to_hostf("CERERE dialog %s %s", kind, message64);
    }
    return TRUE;
}

// Answers the pending request with the host's user and password, both in Base64. A missing or "-"
// argument becomes an empty text, not a cancellation; that is what cancel_auth_request is for.
void answer_auth_request(const char *user64, const char *password64)
{
    if (!pending_auth_request)
        return;
    gchar *user = decode_base64_arg(user64);
    gchar *password = decode_base64_arg(password64);
    // WebKit keeps this credential for the session and doesn't store it permanently.
    g_autoptr(WebKitCredential) credential =
        webkit_credential_new(user, password, WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(pending_auth_request, credential);
    // Wiped once the credential has been handed over, since the request needs the texts until
    // then.
    wipe_free(user);
    wipe_free(password);
    g_clear_object(&pending_auth_request);
}

void cancel_auth_request()
{
    if (!pending_auth_request)
        return;
    // Cancelling lets the request's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitAuthenticationRequest) request =
        WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(pending_auth_request));
    webkit_authentication_request_cancel(request);
    // The "cancelled" handler may have emptied the global during the call. The comparison releases
    // it here just when it still holds this request.
    if (pending_auth_request == request)
        g_clear_object(&pending_auth_request);
}

// Records the answer in the dialog and then closes it. For a confirmation or a page about to be
// left, yes is the answer itself; for a prompt it decides whether a text is set at all; an alert
// is simply closed.
void answer_script_dialog(bool yes, const char *text64)
{
    if (!pending_script_dialog)
        return;
    switch (dialogs->get_dialog_type(pending_script_dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        dialogs->confirm_set_confirmed(pending_script_dialog, yes);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Closed otherwise, a prompt returns no text to the page.
        if (yes) {
            // A "-" decodes to an empty text that is still set, so confirming an empty prompt
            // differs from dismissing it.
            gchar *answer = decode_base64_arg(text64);
            dialogs->prompt_set_text(pending_script_dialog, answer);
            wipe_free(answer);
        }
        break;
    default:
        break;
    }
    // Must come last: closing hands the recorded answer to the page's script and gives up the
    // reference.
    close_script_dialog();
}

// Activates the item and closes the menu. An index outside the menu just closes it, which is how
// on_show_option_menu dismisses an earlier one with -1.
void choose_menu_option(int index)
{
    if (!pending_option_menu)
        return;
    // Closing lets the menu's own handler drop it; hold it meanwhile.
    g_autoptr(WebKitOptionMenu) menu = WEBKIT_OPTION_MENU(g_object_ref(pending_option_menu));
    // The sign is tested before the cast, as -1 would turn into 4294967295. The upper bound is the
    // menu's full length, not the 500 items the host was sent.
    if (index >= 0 && static_cast<guint>(index) < webkit_option_menu_get_n_items(menu))
        webkit_option_menu_activate_item(menu, static_cast<guint>(index));
    webkit_option_menu_close(menu);
    // Still set when the close signal didn't reach on_option_menu_closed.
    if (pending_option_menu == menu)
        g_clear_object(&pending_option_menu);
}

// Covers cancellation by the engine as well as by cancel_auth_request. A signal from an earlier
// request leaves the current one alone.
static void on_auth_request_cancelled(WebKitAuthenticationRequest *request, gpointer)
{
    if (request == pending_auth_request)
        g_clear_object(&pending_auth_request);
}

gboolean on_authenticate(WebKitWebView *, WebKitAuthenticationRequest *request, gpointer)
{
    // Must precede the assignment, which would otherwise lose the earlier request's reference and
    // leave it without an answer.
    cancel_auth_request();
    pending_auth_request = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
    g_signal_connect(request, "cancelled", G_CALLBACK(on_auth_request_cancelled), nullptr);

    g_autofree gchar *host64 = encode_base64_text(webkit_authentication_request_get_host(request));
    // The last field is 1 when WebKit asks again after a failed attempt: a first request from host
    // "a" gives "CERERE autentificare YQ== 0".
    send_to_hostf("CERERE autentificare %s %d", host64,
                  webkit_authentication_request_is_retry(request) ? 1 : 0);
    // TRUE keeps WebKit from showing its own login dialog; the request now waits for
    // answer_auth_request or cancel_auth_request.
    return TRUE;
}
