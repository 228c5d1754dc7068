/*
 * Takes the error reports posted by the page script and writes them to standard error. Each string
 * message is first counted against a limit per window and a limit per run, which share file-level
 * counters; only one that passes both is converted, cleaned into a single line and written. The
 * script has its own limit per document, but these counters go on across documents.
 */
#include "web/page-errors.h"

#include <cstring>

#include "host/host-messages.h"
#include "rate-window.h"

static constexpr int errors_per_window = 100;
static constexpr int errors_per_run = 5000;
static constexpr glong error_text_characters = 200;

static rate_window error_window;
static int errors_total;

page_error_verdict count_page_error(gint64 now)
{
    // The total stops at 5001, so after the notice every error ends here and the counter cannot
    // overflow.
    if (errors_total > errors_per_run)
        return PAGE_ERROR_DROP;
    // Checked before the total is raised, so errors dropped here use up nothing of the run's
    // limit: of 150 within one window, 100 are added to the total.
    if (count_in_rate_window(&error_window, now) > errors_per_window)
        return PAGE_ERROR_DROP;
    if (++errors_total == errors_per_run + 1)
        return PAGE_ERROR_NOTICE;
    return PAGE_ERROR_WRITE;
}

void reset_page_error_counts()
{
    error_window = {};
    errors_total = 0;
}

gchar *clean_page_error_text(const char *text)
{
    gchar *line = g_utf8_make_valid(text, -1);
    // Going byte by byte is sound in UTF-8, where every byte of a multi-byte character lies
    // outside the ranges replaced here.
    for (char *c = line; *c; c++) {
        if ((*c >= 1 && *c <= 31) || *c == 127)
            *c = ' ';
    }
    // The cut is counted in characters, so none is split: 300 two-byte letters end at byte 400.
    // The length test also keeps the offset inside the string.
    if (g_utf8_strlen(line, -1) > error_text_characters)
        *g_utf8_offset_to_pointer(line, error_text_characters) = '\0';
    return line;
}

void on_page_error_message(WebKitUserContentManager *, JSCValue *message, gpointer)
{
    if (!jsc_value_is_string(message))
        return;
    // The verdict comes before the text is fetched, so a flood of dropped errors costs no string
    // copies.
    switch (count_page_error(g_get_monotonic_time())) {
    case PAGE_ERROR_DROP:
        return;
    case PAGE_ERROR_NOTICE:
        write_stderr_line("zyn-navigator: pagina: alte erori nescrise\n");
        return;
    case PAGE_ERROR_WRITE:
        break;
    }
    g_autofree gchar *text = jsc_value_to_string(message);
    g_autofree gchar *line = clean_page_error_text(text);
    write_stderr_line("zyn-navigator: pagina: %s\n", line);
}

// Runs once per document in every frame and posts at most 200 reports.
// Addresses in the texts become "<adresa>": they may carry a viewer's
// tokens, and the log is not the place for them.
const char page_error_script[] = R"js((function () {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && handlers.zynnaverori;
    if (!channel || window.__zynErori)
        return;
    window.__zynErori = true;
    var left = 200;
    function post(text) {
        if (left <= 0)
            return;
        left--;
        try { channel.postMessage(text); } catch (e) {}
    }
    function text(value) {
        try { return String(value); } catch (e) { return ""; }
    }
    function shortName(address) {
        var s = text(address || "");
        var cut = s.search(/[?#]/);
        if (cut >= 0)
            s = s.slice(0, cut);
        s = s.slice(s.lastIndexOf("/") + 1).slice(0, 60);
        return s || "-";
    }
    function clean(value) {
        return text(value).replace(/[a-z][a-z0-9+.\-]*:\/\/[^\s'")]*/gi, "<adresa>")
            .replace(/\s+/g, " ").slice(0, 200);
    }
    window.addEventListener("error", function (event) {
        var target = event.target;
        if (target && target !== window && target.nodeType === 1) {
            if (target.localName === "script")
                post("scriptul nu s-a incarcat: " + shortName(target.src));
            else if (target.localName === "link")
                post("foaia de stil nu s-a incarcat: " + shortName(target.href));
            return;
        }
        post("eroare: " + clean(event.message == null ? "" : event.message) + " (" + shortName(event.filename) + ":" +
             (Math.trunc(event.lineno) || 0) + ":" + (Math.trunc(event.colno) || 0) + ")");
    }, true);
    window.addEventListener("unhandledrejection", function (event) {
        var reason = event.reason;
        var has_message = false;
        try { has_message = reason != null && reason.message !== undefined; } catch (e) {}
        post("promisiune respinsa: " + clean(has_message ? reason.message : reason));
    });
    var pageError = console.error;
    console.error = function () {
        var parts = [];
        for (var i = 0; i < arguments.length; i++)
            parts.push(clean(arguments[i]));
        post("console.error: " + parts.join(" "));
        return pageError.apply(this, arguments);
    };
})();)js";
