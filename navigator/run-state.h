// The browser's option set and run state: process-wide globals that every
// part of the browser reads and changes directly.
#pragma once

#include <glib.h>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNetworkSession WebKitNetworkSession;

// One field per command-line option, named after the option. Flags are 1 when
// given; texts and paths are owned (nullptr = absent); lists are
// nullptr-terminated string vectors in the order given.
struct nav_options {
    gchar *fb;
    gchar *captura;
    gint captura_dupa_ms = 1500;
    gchar **intrare;
    gint latime = 1280;
    gint inaltime = 720;
    gdouble scara = 1.0;
    gdouble marire = 1.0;
    gboolean cpu;
    gboolean pictura_cpu;
    gboolean fara_jit;
    gboolean efemer;
    gchar *date;
    gint certificat_local;
    gint memorie_mb;
    gint iesire_dupa_s;
    gboolean ascuns;
    gchar *numai_gazda;
    gchar *gazda_certificat;
    gint font_minim;
    gboolean marire_auto;
    gint oom = -10000;
    gchar *limba;
    gchar *cache;
    gboolean hbbtv;
    gboolean autoplay;
    gchar *agent_adaugat;
    gchar *agent;
    gchar *script;
    gchar *utilizator;
    gboolean chenar;
    gchar *chenar_culoare;
    gchar *chenar_forma;
    gchar *chenar_grosime;
    gchar *chenar_puls;
    gchar **text;
    gchar *font;
    gchar *hbbtv_js;
    gchar **hbbtv_parte;
    gboolean marire_la_copiere;
    gint margine_x;
    gint margine_y;
    gchar *dvb_dosar;
};

enum { NAV_MAX_INPUT_DEVICES = 16 };

struct nav_run_state {
    gchar **saved_arguments;
    // Parallel to saved_arguments: the parser took the element as an
    // argument (an address), or it is the "--" that ended the options. The
    // restart drops these by position.
    bool *saved_positional;
    gchar *start_address;
    gchar *start_argument;
    bool interpreter_fallback;
    bool jit_crash_counted;
    bool hidden;
    // What the options set and the run may change: options stays what the
    // command line said.
    bool border_on;    // "--chenar", then the host's "chenar"
    bool jit_off;      // "--fara-jit", JSC_useJIT, or the interpreter fall-back
    bool cpu_drawing;  // "--cpu", or the fall-back when EGL does not start
    bool cpu_painting; // "--pictura-cpu" while drawing is not with the processor
    int border_colour;
    int border_shape;
    int border_thickness = 1;
    int border_pulse = 2;
    bool copy_upscale;
    bool dvb_scheme_registered;
    int input_devices[NAV_MAX_INPUT_DEVICES];
    int input_device_count;
    GMainLoop *main_loop;
    WebKitWebView *web_view;
    WebKitNetworkSession *network_session;
    int exit_code;
    bool restart_requested;
    gchar *restart_address;
};

extern nav_options options;
extern nav_run_state run;

// Stores the exit code and, once the main loop exists, asks it to quit. Every
// way out of a running browser goes through here; a later call overwrites the
// code of an earlier one.
void quit_main_loop(int exit_code);

// The status of a run ended by its web process, and of one that restarts.
enum { EXIT_WEB_PROCESS = 3 };

// Asks for a re-execution in processor drawing (reason: a word for the
// host) and quits the main loop with 3.
void request_cpu_restart(const char *reason);
