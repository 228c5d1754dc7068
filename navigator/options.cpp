/*
 * Turns the command line into the global `options` record, then copies or checks what the run
 * needs from it. One table serves both ends: parse_options hands it to the GLib parser, which
 * writes through the field addresses, and release_options walks the same entries to free what the
 * parser allocated. Parsing comes first, because sizes_allowed and apply_border_options read the
 * filled fields and take_start_address expects argv as the parser left it. Results that outlast
 * parsing, such as the start address and the border positions, go to the shared `run` state.
 */
#include "options.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/host-messages.h"
#include "run-state.h"

// A position here also picks the entry of colour_values in focus-border.cpp, so both lists change
// together: "verde" is 2 and takes the third colour. "auto" has to stay last, at 6, just past the
// fixed colours. The closing nullptr ends every search of the list.
const char *const border_colour_names[] = { "galben",     "alb",  "verde", "albastru",
                                            "portocaliu", "rosu", "auto",  nullptr };
// Same order as the SHAPE_ values of focus-border.cpp: "fundal" is 3, which is SHAPE_TINT there.
const char *const border_shape_names[] = { "dreptunghi", "rotunjit", "subliniere", "fundal",
                                           nullptr };
// The position selects a line width, or the strength of the tint when the shape is "fundal".
const char *const border_thickness_names[] = { "subtire", "normal", "gros", nullptr };
// The position selects a pulse period; "oprit" at 0 maps to period 0, which means a steady border.
const char *const border_pulse_names[] = { "oprit", "lent", "normal", "rapid", nullptr };

// Kept in this order: it is the order of the help output.
static const GOptionEntry option_entries[] = {
    { "fb", 0, 0, G_OPTION_ARG_FILENAME, &options.fb,
      "Dispozitivul framebuffer (de exemplu /dev/fb0); fara el, panza din memorie", "CALE" },
    { "captura", 0, 0, G_OPTION_ARG_FILENAME, &options.captura,
      "Scrie ecranul ca PPM dupa prima pagina", "CALE" },
    { "captura-dupa-ms", 0, 0, G_OPTION_ARG_INT, &options.captura_dupa_ms,
      "Intarzierea capturii dupa incarcare", "MS" },
    { "intrare", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &options.intrare,
      "Dispozitiv evdev al telecomenzii (se poate repeta)", "CALE" },
    { "latime", 0, 0, G_OPTION_ARG_INT, &options.latime, "Latimea paginii in puncte CSS", "N" },
    { "inaltime", 0, 0, G_OPTION_ARG_INT, &options.inaltime, "Inaltimea paginii in puncte CSS",
      "N" },
    { "scara", 0, 0, G_OPTION_ARG_DOUBLE, &options.scara,
      "Puncte de ecran pe punct CSS (1.5 pentru 1280 -> 1920)", "F" },
    { "marire", 0, 0, G_OPTION_ARG_DOUBLE, &options.marire, "Marirea paginii (zoom-level)", "F" },
    { "cpu", 0, 0, G_OPTION_ARG_NONE, &options.cpu,
      "Fara accelerare: pagina desenata si compusa cu procesorul", nullptr },
    { "pictura-cpu", 0, 0, G_OPTION_ARG_NONE, &options.pictura_cpu,
      "Pagina desenata cu procesorul (Skia), compunerea pe GLES", nullptr },
    { "fara-jit", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, &options.fara_jit, nullptr, nullptr },
    { "efemer", 0, 0, G_OPTION_ARG_NONE, &options.efemer, "Nimic pe disc (cookie-uri, cache)",
      nullptr },
    { "date", 0, 0, G_OPTION_ARG_FILENAME, &options.date, "Dosarul profilului (fara --efemer)",
      "CALE" },
    { "certificat-local", 0, 0, G_OPTION_ARG_INT, &options.certificat_local,
      "Primeste certificatul propriu numai pentru 127.0.0.1:PORT", "PORT" },
    { "memorie-mb", 0, 0, G_OPTION_ARG_INT, &options.memorie_mb,
      "Limita de memorie a procesului web", "MB" },
    { "iesire-dupa-s", 0, 0, G_OPTION_ARG_INT, &options.iesire_dupa_s,
      "Iese singur dupa atatea secunde (probe)", "S" },
    { "ascuns", 0, 0, G_OPTION_ARG_NONE, &options.ascuns,
      "Nu scrie pe framebuffer si nu apuca telecomanda pana la comanda arata", nullptr },
    { "numai-gazda", 0, 0, G_OPTION_ARG_STRING, &options.numai_gazda,
      "Navigarea permisa numai spre aceasta gazda si acest port", "GAZDA:PORT" },
    { "gazda-certificat", 0, 0, G_OPTION_ARG_STRING, &options.gazda_certificat,
      "Gazda pentru --certificat-local (implicit 127.0.0.1)", "GAZDA" },
    { "font-minim", 0, 0, G_OPTION_ARG_INT, &options.font_minim,
      "Marimea minima a literelor, in puncte CSS", "N" },
    { "marire-auto", 0, 0, G_OPTION_ARG_NONE, &options.marire_auto,
      "Pagina mai lata decat ecranul se micsoreaza pana incape", nullptr },
    { "oom", 0, 0, G_OPTION_ARG_INT, &options.oom,
      "Valoarea scrisa in /proc/self/oom_score_adj la pornire", "N" },
    { "limba", 0, 0, G_OPTION_ARG_STRING, &options.limba,
      "Limba preferata a paginilor (de exemplu ro)", "COD" },
    { "cache", 0, 0, G_OPTION_ARG_FILENAME, &options.cache,
      "Dosarul cache-ului (implicit <date>/cache)", "CALE" },
    { "hbbtv", 0, 0, G_OPTION_ARG_NONE, &options.hbbtv,
      "Modul HbbTV: fundal transparent, tastele HbbTV, constantele VK_*", nullptr },
    { "autoplay", 0, 0, G_OPTION_ARG_NONE, &options.autoplay,
      "Filmele paginii pornesc si cu sunet, ca la televizoare (aplicatiile meniului Aplicatii)",
      nullptr },
    { "agent-adaugat", 0, 0, G_OPTION_ARG_STRING, &options.agent_adaugat,
      "Text adaugat la sfarsitul User-Agent-ului (partea HbbTV)", "TEXT" },
    { "agent", 0, 0, G_OPTION_ARG_STRING, &options.agent,
      "User-Agent-ul intreg, in locul celui WebKit (scurtaturile meniului Aplicatii)", "TEXT" },
    { "script", 0, 0, G_OPTION_ARG_FILENAME, &options.script,
      "Script JavaScript pus in toate cadrele la inceputul fiecarui document (harta tastelor "
      "unei aplicatii)",
      "CALE" },
    { "utilizator", 0, 0, G_OPTION_ARG_STRING, &options.utilizator,
      "Dupa deschiderea dispozitivelor, ruleaza ca acest utilizator (nu root)", "NUME" },
    { "chenar", 0, 0, G_OPTION_ARG_NONE, &options.chenar,
      "Chenarul pe elementul cu focalizare, desenat de lansator peste pagina", nullptr },
    { "chenar-culoare", 0, 0, G_OPTION_ARG_STRING, &options.chenar_culoare,
      "Culoarea chenarului: galben (implicit), alb, verde, albastru, portocaliu, rosu, auto",
      "NUME" },
    { "chenar-forma", 0, 0, G_OPTION_ARG_STRING, &options.chenar_forma,
      "Forma chenarului: dreptunghi (implicit), rotunjit, subliniere, fundal", "NUME" },
    { "chenar-grosime", 0, 0, G_OPTION_ARG_STRING, &options.chenar_grosime,
      "Grosimea chenarului: subtire, normal (implicit), gros", "NUME" },
    { "chenar-puls", 0, 0, G_OPTION_ARG_STRING, &options.chenar_puls,
      "Pulsul chenarului: oprit, lent, normal (implicit), rapid", "NUME" },
    { "text", 0, 0, G_OPTION_ARG_STRING_ARRAY, &options.text,
      "Un text al stratului, tradus: scrie, fara-camp (se poate repeta)", "CHEIE=BASE64" },
    { "font", 0, 0, G_OPTION_ARG_FILENAME, &options.font,
      "Fontul textelor stratului (implicit DejaVu Sans Bold)", "CALE" },
    { "hbbtv-js", 0, 0, G_OPTION_ARG_FILENAME, &options.hbbtv_js,
      "Scriptul obiectelor HbbTV (implicit /usr/share/zyn-navigator/zyn-hbbtv.js)", "CALE" },
    { "hbbtv-parte", 0, 0, G_OPTION_ARG_STRING_ARRAY, &options.hbbtv_parte,
      "O parte a starii HbbTV, JSON in base64 (se poate repeta)", "CHEIE=BASE64" },
    { "marire-la-copiere", 0, 0, G_OPTION_ARG_NONE, &options.marire_la_copiere,
      "Cu --scara 1.5, in modul HbbTV sau cu desenul pe procesor: pagina desenata la scara 1 "
      "(1280x720) si marita de 1,5 ori la copierea pe ecran",
      nullptr },
    { "margine-x", 0, 0, G_OPTION_ARG_INT, &options.margine_x,
      "Marginea din stanga si din dreapta a paginii pe /dev/fb0, in puncte de ecran (nu in "
      "modul HbbTV)",
      "N" },
    { "margine-y", 0, 0, G_OPTION_ARG_INT, &options.margine_y,
      "Marginea de sus si de jos a paginii pe /dev/fb0, in puncte de ecran (nu in modul HbbTV)",
      "N" },
    { "dvb-dosar", 0, 0, G_OPTION_ARG_FILENAME, &options.dvb_dosar,
      "Modul HbbTV: dosarul arborilor de carusel pentru adresele dvb:// (implicit "
      "/tmp/zyn-carusel)",
      "CALE" },
    { nullptr },
};

// Looks the name up in the table instead of keeping a second list, so a new option is recognised
// here as soon as it has an entry. For example "--oom" gives true, while "--cpu" (a flag) and
// "--oom=5" give false.
bool option_takes_next_element(const char *element)
{
    // With "=" the value sits inside the same element, so the next one is free to be an argument.
    // Single-dash elements stop here too, as the table defines no short names.
    if (!g_str_has_prefix(element, "--") || strchr(element, '='))
        return false;
    // The entry with a null name closes the table and ends the walk.
    for (const GOptionEntry *entry = option_entries; entry->long_name; entry++) {
        if (g_str_equal(element + 2, entry->long_name))
            return entry->arg != G_OPTION_ARG_NONE;
    }
    // An unknown option claims no value; the parser rejects such a line anyway.
    return false;
}

// Which elements the parser leaves as arguments, walked the way it reads
// them: an option's separate value is never an argument; the first "--" not
// taken as a value ends the options and counts with the arguments; "-" alone
// is an argument.
static bool *mark_positional_elements(int argc, char **argv, int *separator)
{
    // Zero-filled, so options and their values stay false without being written. The indexes are
    // those of the untouched command line, and the caller takes ownership. Example: for "--cpu a
    // --latime 1920 -- -x" elements 2, 5 and 6 are marked and the separator is 5.
    bool *positional = g_new0(bool, argc + 1);
    *separator = -1;
    for (int i = 1; i < argc; i++) {
        // Tested before anything else: once the separator is seen, even an element that looks like
        // an option is an argument.
        if (*separator >= 0 || g_str_equal(argv[i], "--")) {
            if (*separator < 0)
                *separator = i;
            positional[i] = true;
        } else if (option_takes_next_element(argv[i])) {
            // Steps over the value, so a "--" given as the value of an option is not mistaken for
            // the separator. If the option is the last element, the loop just ends and the parser
            // reports the missing value.
            i++;
        } else if (argv[i][0] != '-' || argv[i][1] == '\0') {
            positional[i] = true;
        }
    }
    return positional;
}

// Works in three steps: mark the elements, let GLib parse and shorten argv, then remove a "--"
// that GLib left behind.
bool parse_options(int *argc, char ***argv, GError **error)
{
    int separator;
    // Has to run before the parser, which removes the options it understands from argv and so
    // shifts the positions.
    bool *positional = mark_positional_elements(*argc, *argv, &separator);
    g_autoptr(GOptionContext) context = g_option_context_new("URL");
    g_option_context_add_main_entries(context, option_entries, nullptr);
    bool parsed = g_option_context_parse(context, argc, argv, error);
    // The marks of an earlier parse are released first, so parsing again does not leak them. The
    // new array is stored even when parsing failed, and `run` owns it from here on.
    g_free(run.saved_positional);
    run.saved_positional = positional;
    // The parser keeps a "--" among the arguments when one after it starts
    // with "-"; it ends the options and is no address, so it goes. The
    // first "--" left is that one: every later one is an argument.
    for (int i = 1; parsed && separator >= 0 && i < *argc; i++) {
        if (g_str_equal((*argv)[i], "--")) {
            // Moves argc - i pointers, which includes the null pointer that ends argv. With argc 3
            // and i 1, the two pointers at 2 and 3 move down and argc becomes 2.
            memmove(&(*argv)[i], &(*argv)[i + 1], sizeof(char *) * static_cast<size_t>(*argc - i));
            (*argc)--;
            // Stops after one removal: a later "--" was typed as an argument and must stay.
            break;
        }
    }
    return parsed;
}

// Chooses the way to free by the entry's argument type. g_clear_pointer skips null fields and
// nulls the others, so calling this twice in a row is harmless. A table entry of a new allocating
// type needs its own case here.
void release_options()
{
    for (const GOptionEntry *entry = option_entries; entry->long_name; entry++) {
        switch (entry->arg) {
        case G_OPTION_ARG_STRING:
        case G_OPTION_ARG_FILENAME:
            g_clear_pointer(static_cast<gchar **>(entry->arg_data), g_free);
            break;
        case G_OPTION_ARG_STRING_ARRAY:
        case G_OPTION_ARG_FILENAME_ARRAY:
            // These types hold a null-terminated list, so the strings are freed together with the
            // list itself.
            g_clear_pointer(static_cast<gchar ***>(entry->arg_data), g_strfreev);
            break;
        default:
            break;
        }
    }
    // Comes after the frees, because overwriting the record first would lose the pointers. It also
    // resets numbers and flags, which the loop leaves alone.
    options = nav_options{};
}

// Both strings are separate copies, so argv need not outlive them. start_argument is set only when
// an address was really given, which tells an explicit address apart from the default one. Old
// pointers are overwritten without being freed, so they are cleared before a repeated call.
// Arguments after the first are ignored.
void take_start_address(int argc, char **argv)
{
    if (argc > 1) {
        run.start_argument = g_strdup(argv[1]);
        run.start_address = g_strdup(argv[1]);
    } else {
        run.start_address = g_strdup("about:blank");
    }
}

bool jit_off_in_environment()
{
    // "0" must match exactly, so "00" does not count, while "false" matches in any ASCII letter
    // case. An unset variable gives null and therefore false.
    const char *value = g_getenv("JSC_useJIT");
    return value && (g_str_equal(value, "0") || g_ascii_strcasecmp(value, "false") == 0);
}

// Held as 64 bits so that the comparisons below are done in 64-bit arithmetic.
static constexpr uint64_t largest_buffer = INT32_MAX;

// width x height x 4 within largest_buffer, tested by division so that the
// product itself cannot wrap.
static bool buffer_fits(uint64_t width, uint64_t height)
{
    // An empty buffer always fits, and the test keeps a zero width out of the division below.
    if (width == 0 || height == 0)
        return true;
    // Bounds width first, so that width * 4 in the next step is at most largest_buffer.
    if (width > largest_buffer / 4)
        return false;
    // Whole-number division gives the greatest height that fits. For width 23170 the limit is
    // 2147483647 / 92680 = 23170, so a square just fits; for 23171 it is 23169, so a square does
    // not.
    return height <= largest_buffer / (width * 4);
}

// The lower bounds come first, which also rules out negative sizes before they are converted to
// unsigned. The byte limits are then checked on the sizes in screen pixels.
bool sizes_allowed()
{
    // Written as "not within" so that a NaN scale fails too.
    if (options.latime < 320 || options.inaltime < 240
        || !(options.scara >= 0.5 && options.scara <= 4.0))
        return false;

    uint64_t width = static_cast<uint64_t>(options.latime);
    uint64_t height = static_cast<uint64_t>(options.inaltime);
    // The engine's frames, and with them the page buffer and the canvas, are
    // the page size at the device scale.
    uint64_t device_width = static_cast<uint64_t>(std::ceil(width * options.scara));
    // Rounded up, as a partly covered pixel still needs memory. 1280x720 at scale 1.5 gives
    // 1920x1080, or 8294400 bytes.
    uint64_t device_height = static_cast<uint64_t>(std::ceil(height * options.scara));
    if (!buffer_fits(device_width, device_height))
        return false;
    // Enlarging while copying draws the page at scale 1 and fills a screen
    // half as large again.
    if (options.marire_la_copiere) {
        // Multiplies before halving, so 1280 becomes 1920 in whole numbers. A 20000x20000 page
        // passes at scale 1 with 1.6 billion bytes, but its 30000x30000 screen needs 3.6 billion
        // and is refused.
        if (!buffer_fits(width, height) || !buffer_fits(width * 3 / 2, height * 3 / 2))
            return false;
    }
    return true;
}

// Compares exactly, including letter case, so "Verde" is not found although "verde" is at 2. The
// name must not be null; border_position filters that out before calling.
int border_name_position(const char *const *names, const char *name)
{
    for (int i = 0; names[i]; i++) {
        if (g_str_equal(names[i], name))
            return i;
    }
    return -1;
}

int border_position(const char *const *names, const char *name, int current, const char *word)
{
    // An option that was not given leaves the setting alone and sends no warning.
    if (!name)
        return current;
    int position = border_name_position(names, name);
    if (position >= 0)
        return position;
    // Only the kind of setting is reported, not the rejected text. The run goes on with the
    // current value, so a mistyped name does not stop the start.
    send_to_hostf("AVERTISMENT chenar-%s", word);
    return current;
}

// Each call passes the present run value as the fallback, so an omitted or unknown name keeps it.
// The on/off switch has no such fallback: without --chenar the border is turned off. The order of
// the calls fixes the order in which warnings reach the host.
void apply_border_options()
{
    run.border_on = options.chenar;
    run.border_colour =
        border_position(border_colour_names, options.chenar_culoare, run.border_colour, "culoare");
    run.border_shape =
        border_position(border_shape_names, options.chenar_forma, run.border_shape, "forma");
    run.border_thickness = border_position(border_thickness_names, options.chenar_grosime,
                                           run.border_thickness, "grosime");
    run.border_pulse =
        border_position(border_pulse_names, options.chenar_puls, run.border_pulse, "puls");
}
