#include "web/page-script.h"

#include "host/host-messages.h"
#include "run-state.h"

#include <cstring>

#include <wpe/webkit.h>

static void run_script_in_web_view(const char *script, GAsyncReadyCallback done, gpointer user_data)
{
    if (!run.web_view)
        return;
    webkit_web_view_evaluate_javascript(run.web_view, script, -1, nullptr, nullptr, nullptr, done,
                                        user_data);
}

static page_script_runner current_runner = run_script_in_web_view;

void page_script_set_runner(page_script_runner runner)
{
    current_runner = runner ? runner : run_script_in_web_view;
}

void run_page_script(const char *script, GAsyncReadyCallback done, gpointer user_data)
{
    current_runner(script, done, user_data);
}

void run_page_script_with_text(const char *opening, const char *text, const char *closing)
{
    if (!text)
        text = "";
    // Room for the longest quoting (six bytes a byte) at once: a buffer that
    // grew would leave the text in the one it left behind.
    GString *script = g_string_sized_new(strlen(opening) + 6 * strlen(text) + 2 + strlen(closing));
    g_string_append(script, opening);
    append_json_string(script, text);
    g_string_append(script, closing);
    run_page_script(script->str, nullptr, nullptr);
    explicit_bzero(script->str, script->len);
    g_string_free(script, TRUE);
}
