/*
 * Carries out one line from the host: run_host_command cuts it at the first space, looks the word
 * up in host_commands and calls the function found there with the rest. An unknown word, a missing
 * argument and an unmet condition all get the same answer. The functions share the global run and
 * options, and those here that use run.web_view check it first, as a command may come before there
 * is a page. Work on keys, text and the focused field goes through command_io(), whose functions
 * can be exchanged. The return value tells the caller whether to go on reading.
 */
#include "commands/host-command-dispatch.h"

#include "commands/browser-visibility.h"
#include "commands/host-command-handlers.h"
#include "commands/host-command-io.h"
#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "run-state.h"
#include "screen/screenshot.h"
#include "web/page-address.h"
#include "web/page-zoom.h"

#include <wpe/webkit.h>

#include <cstring>

static void command_url(char *address)
{
    if (run.web_view)
        webkit_web_view_load_uri(run.web_view, address);
}

static void command_inapoi(char *)
{
    if (run.web_view)
        webkit_web_view_go_back(run.web_view);
}

static void command_inainte(char *)
{
    if (run.web_view)
        webkit_web_view_go_forward(run.web_view);
}

static void command_reincarca(char *)
{
    if (run.web_view)
        webkit_web_view_reload(run.web_view);
}

static void command_marire(char *argument)
{
    // Rounded half up; clamped before the conversion, since the factor may
    // be anything from NaN to infinity. NaN gives the lowest zoom.
    double percent = host_decimal(argument) * 100 + 0.5;
    // 1.234 becomes 123.9 and is cut to 123.
    set_zoom_percent(host_double_to_int(percent, 50), true);
}

static void command_marire_pas(char *argument)
{
    step_zoom(host_int(argument));
}

static void command_text(char *text)
{
    command_io().insert_text_into_focus(text);
}

static void command_text64(char *argument)
{
    // The decoded text belongs to this function and is gone after wipe_free, so the insertion must
    // not keep the pointer.
    gchar *text = decode_base64_arg(argument);
    command_io().insert_text_into_focus(text);
    wipe_free(text);
}

static void command_valoare64(char *argument)
{
    // The argument may be null here: the word alone decodes to an empty text, which empties the
    // field.
    gchar *text = decode_base64_arg(argument);
    command_io().replace_value_in_focus(text);
    wipe_free(text);
}

static void command_enter(char *)
{
    static constexpr uint32_t return_keysym = 0xff0d, enter_code = 28; // KEY_ENTER
    command_io().send_key_event(return_keysym, enter_code, true);
    // The release has to follow, or the page would see the key as held down.
    command_io().send_key_event(return_keysym, enter_code, false);
}

static void command_arata(char *)
{
    show_browser();
}

static void command_ascunde(char *)
{
    hide_browser();
}

static void command_favorit(char *)
{
    const char *address = run.web_view ? webkit_web_view_get_uri(run.web_view) : nullptr;
    const char *title = run.web_view ? webkit_web_view_get_title(run.web_view) : nullptr;
    // Base64 contains no blanks, so a title with spaces still fills one field. Without a page both
    // fields are "-".
    g_autofree gchar *address64 = encode_base64_text(address);
    g_autofree gchar *title64 = encode_base64_text(title);
    send_to_hostf("FAVORIT %s %s", address64, title64);
}

static void command_adresa(char *)
{
    send_address_request();
}

static void command_tasta(char *argument)
{
    const char *rest;
    uint32_t code = host_key_code(argument, &rest);
    // A code alone is a press, as from an input device.
    int32_t value = *rest ? host_int(rest) : 1;
    command_io().translate_key(code, value);
}

static void command_captura(char *path)
{
    capture_screen_for_host(path);
}

static void command_scrie(char *)
{
    command_io().query_focused_field(true, true);
}

static bool hbbtv_mode()
{
    return options.hbbtv;
}

static void command_vizibil(char *argument)
{
    bool visible = host_int(argument) != 0;
    if (WPEView *view = run.web_view ? webkit_web_view_get_wpe_view(run.web_view) : nullptr)
        wpe_view_set_visible(view, visible);
    // The answer goes out even without a view, and with the flag reduced to 0 or 1: "-3" is
    // answered with 1.
    send_to_hostf("VIZIBIL %d", visible ? 1 : 0);
}

static void command_iesire(char *)
{
    quit_main_loop(0);
}

// One row of the command table. Trailing members left out of a row are zero, so ends_run is false
// unless written.
struct host_command {
    const char *word;
    bool argument_required;
    bool (*available)(); // a condition without which the word is unknown
    // argument is null when the line has no space, so a function that cannot take null needs
    // argument_required.
    void (*run)(char *argument);
    bool ends_run;
};

// Whole words are compared, so "text" does not catch "text64" and the order of the rows does not
// matter.
static const host_command host_commands[] = {
    { "url", true, nullptr, command_url },
    { "inapoi", false, nullptr, command_inapoi },
    { "inainte", false, nullptr, command_inainte },
    { "reincarca", false, nullptr, command_reincarca },
    { "marire", true, nullptr, command_marire },
    { "marire-pas", true, nullptr, command_marire_pas },
    { "text", true, nullptr, command_text },
    { "text64", true, nullptr, command_text64 },
    { "valoare64", false, nullptr, command_valoare64 },
    { "enter", false, nullptr, command_enter },
    { "arata", false, nullptr, command_arata },
    { "ascunde", false, nullptr, command_ascunde },
    { "autentificare", true, nullptr, command_autentificare },
    { "autentificare-anulata", false, nullptr, command_autentificare_anulata },
    { "dialog", true, nullptr, command_dialog },
    { "alegere", false, nullptr, command_alegere },
    { "favorit?", false, nullptr, command_favorit },
    { "adresa?", false, nullptr, command_adresa },
    { "tasta", true, nullptr, command_tasta },
    { "captura", true, nullptr, command_captura },
    { "indicator", false, nullptr, command_indicator },
    { "scrie", false, nullptr, command_scrie },
    { "chenar", false, nullptr, command_chenar },
    { "volum", false, nullptr, command_volum },
    { "indicator-la", true, pointer_mode_on, command_indicator_la },
    { "hbbtv-parte", true, hbbtv_bridge_loaded, command_hbbtv_parte },
    { "hbbtv-ev", true, hbbtv_bridge_loaded, command_hbbtv_ev },
    { "vizibil", true, hbbtv_mode, command_vizibil },
    { "iesire", false, nullptr, command_iesire, true },
};

bool run_host_command(char *line)
{
    if (!line) {
        send_to_host("EROARE comanda");
        return true;
    }
    // The word ends at the first space; a line that begins with one has the
    // empty word. The argument keeps its inner and leading blanks.
    char *argument = strchr(line, ' ');
    if (argument)
        *argument++ = '\0';

    for (const host_command &command : host_commands) {
        if (strcmp(command.word, line) != 0)
            continue;
        // Leaves the loop for the common error answer, so the host cannot tell a refused word from
        // an unknown one.
        if ((command.argument_required && !argument) || (command.available && !command.available()))
            break;
        command.run(argument);
        return !command.ends_run;
    }
    send_to_host("EROARE comanda");
    return true;
}
