/*
 * Builds the web engine objects from the command-line options and joins them in one web view.
 * set_up_web_engine makes the context, network session, settings, user content and policies first,
 * because the view takes them as construction properties; window size, zoom and signals follow
 * once it exists. options.hbbtv splits the set-up: one side gets the dvb scheme, the bridge and a
 * transparent background, the other spatial navigation and the border, key and hover scripts. The
 * network session and the view live in the run state, the context in this file until
 * release_web_context.
 */
#include "input/border-geometry.h"
#include "program/web-engine.h"

#include <cstdio>

#include "hbbtv/carousel.h"
#include "hbbtv/hbbtv-bridge.h"
#include "host/host-messages.h"
#include "host/host-numbers.h"
#include "input/key-scripts.h"
#include "overlays/focus-border.h"
#include "process/drawing-mode.h"
#include "program/supervision.h"
#include "run-state.h"
#include "web/focused-field.h"
#include "web/hover-rewriter.h"
#include "web/page-channel.h"
#include "web/page-errors.h"
#include "web/page-lifecycle.h"
#include "web/page-policies.h"
#include "web/page-requests.h"
#include "web/page-text.h"
#include "web/page-zoom.h"

static WebKitWebContext *web_context;

// The engine's kill threshold is off by default: a limit alone only makes
// it try to give memory back. At 1.0 a process past the limit is ended (the
// engine checks every 30 seconds), which the web view reports as the memory
// limit exceeded.
static constexpr double memory_kill_threshold = 1.0;

// The limit is in megabytes. create_web_context calls this only for a value above 0, so the cast
// to unsigned cannot wrap. The caller owns the result.
static WebKitMemoryPressureSettings *memory_limit_settings()
{
    WebKitMemoryPressureSettings *settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings,
                                                     static_cast<guint>(options.memorie_mb));
    webkit_memory_pressure_settings_set_kill_threshold(settings, memory_kill_threshold);
    return settings;
}

static WebKitWebContext *create_web_context()
{
    // Zero or less means no limit: the context then has the engine's defaults.
    if (options.memorie_mb <= 0)
        return webkit_web_context_new();
    // One setting for every network session (before any exists), a second
    // for the web processes of the context.
    g_autoptr(WebKitMemoryPressureSettings) session_settings = memory_limit_settings();
    webkit_network_session_set_memory_pressure_settings(session_settings);

    g_autoptr(WebKitMemoryPressureSettings) context_settings = memory_limit_settings();
    // The property can be set only during construction, hence g_object_new in place of a setter.
    return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings",
                                           context_settings, nullptr));
}

static void set_up_hbbtv_scheme(WebKitWebContext *context)
{
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context, "dvb", handle_dvb_request, nullptr, nullptr);
    // Without this, a page from another origin could not fetch dvb addresses through CORS
    // requests.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        webkit_web_context_get_security_manager(context), "dvb");
    run.dvb_scheme_registered = true;
}

// Data is kept on disk only with a data directory and without "--efemer"; otherwise "--cache" has
// no effect either. With "/d" as the directory and no cache option, the cache goes to "/d/cache"
// and the cookies to "/d/cookies.sqlite".
static WebKitNetworkSession *create_network_session()
{
    if (options.efemer || !options.date)
        return webkit_network_session_new_ephemeral();
    g_autofree gchar *cache =
        options.cache ? g_strdup(options.cache) : g_build_filename(options.date, "cache", nullptr);
    WebKitNetworkSession *session = webkit_network_session_new(options.date, cache);
    g_autofree gchar *cookies = g_build_filename(options.date, "cookies.sqlite", nullptr);
    // Cookies stay in memory unless a file is named, even in a session with a data directory.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return session;
}

static WebKitSettings *create_settings()
{
    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_enable_spatial_navigation(settings, !options.hbbtv);
    webkit_settings_set_enable_encrypted_media(settings, TRUE);
    if (options.agent && *options.agent) {
        g_autofree gchar *agent = clean_user_agent_text(options.agent);
        webkit_settings_set_user_agent(settings, agent);
    }
    // Comes after the "--agent" step because it extends whatever text is set by then: "A" and "B"
    // give "A B", and without "--agent" the engine's own text gets the addition. The joined text
    // is a new string, so replacing the setting does not touch it.
    if (options.agent_adaugat && *options.agent_adaugat) {
        g_autofree gchar *addition = clean_user_agent_text(options.agent_adaugat);
        g_autofree gchar *agent =
            g_strconcat(webkit_settings_get_user_agent(settings), " ", addition, nullptr);
        webkit_settings_set_user_agent(settings, agent);
    }
    // With 0 the engine's own minimum stays.
    if (options.font_minim > 0)
        webkit_settings_set_minimum_font_size(settings, options.font_minim);
    if (!options.hbbtv)
        webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    return settings;
}

// Signal first, then the name: a message sent in between would be lost.
static void add_page_script(WebKitUserContentManager *manager, const char *source)
{
    // Injected at document start, so the script is in place before the page's own scripts run, in
    // frames as well as in the main document. The manager holds its own reference, so ours may go
    // at the end of the function.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
}

static void add_option_script(WebKitUserContentManager *manager)
{
    if (!options.script || !*options.script)
        return;
    g_autofree gchar *source = read_page_script_file(options.script);
    // An unreadable script file costs only a warning; start-up goes on without it.
    if (!source) {
        send_to_host("AVERTISMENT script");
        return;
    }
    add_page_script(manager, source);
}

// The field channel, its script and the "--script" file serve both modes. In each pair the channel
// is added before the script that goes with it. The caller owns the returned manager.
static WebKitUserContentManager *create_user_content()
{
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    add_page_channel(manager, "zynnav", on_field_kind);
    add_page_script(manager, field_kind_script);
    add_option_script(manager);
    if (options.hbbtv) {
        g_autofree gchar *key_constants = build_hbbtv_key_constants_script();
        add_page_script(manager, key_constants);
        load_hbbtv_bridge(manager);
        add_page_channel(manager, "zynnaverori", on_page_error_message);
        add_page_script(manager, page_error_script);
    } else {
        add_page_channel(manager, "zynnavchenar", on_border_geometry);
        add_page_script(manager, border_tracker_script);
        add_page_channel(manager, "zynnavtasta", on_key_ack);
        add_page_script(manager, key_ack_script);
        add_page_script(manager, hover_rewriter_script);
        g_autoptr(WebKitUserStyleSheet) sheet =
            webkit_user_style_sheet_new(scroll_style_sheet, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
    }
    return manager;
}

static void connect_web_view_signals(WebKitWebView *web_view)
{
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(web_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    g_signal_connect(web_view, "notify::estimated-load-progress", G_CALLBACK(on_load_progress),
                     nullptr);
    g_signal_connect(web_view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
    g_signal_connect(web_view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
    g_signal_connect(web_view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(web_view, "show-option-menu", G_CALLBACK(on_show_option_menu), nullptr);
    // The bridge's handler first: the next document must see the state parts
    // whatever the policy decides.
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_navigation_decided), nullptr);
    // A decide-policy handler that returns TRUE ends the emission, so this one runs only when the
    // bridge's handler returns FALSE.
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

// The context comes first because create_web_context also sets the memory limit for network
// sessions, which must happen before one exists. When this returns false, the context, session and
// view already made stay stored and no signals are connected.
bool set_up_web_engine(WPEDisplay *display)
{
    web_context = create_web_context();
    if (options.limba && *options.limba) {
        // English follows as second choice: "ro" gives the list "ro", "en".
        const char *languages[] = { options.limba, "en", nullptr };
        webkit_web_context_set_preferred_languages(web_context, languages);
    }
    if (options.hbbtv)
        set_up_hbbtv_scheme(web_context);
    run.network_session = create_network_session();
    // Settings, manager and policies are released when this function ends; the view keeps its own
    // references.
    g_autoptr(WebKitSettings) settings = create_settings();
    // load_hbbtv_bridge takes its own reference when it keeps the manager.
    g_autoptr(WebKitUserContentManager) manager = create_user_content();
    g_autoptr(WebKitWebsitePolicies) policies = webkit_website_policies_new_with_policies(
        "autoplay",
        options.hbbtv || options.autoplay ? WEBKIT_AUTOPLAY_ALLOW
                                          : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

    run.web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "network-session",
                     run.network_session, "settings", settings, "user-content-manager", manager,
                     "display", display, "website-policies", policies, nullptr));

    if (options.hbbtv) {
        // With alpha 0, whatever lies behind the page shows through where it paints nothing.
        WebKitColor transparent = { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(run.web_view, &transparent);
    }

    WPEView *view = webkit_web_view_get_wpe_view(run.web_view);
    WPEToplevel *toplevel = view ? wpe_view_get_toplevel(view) : nullptr;
    if (!toplevel) {
        write_stderr_line("ZYN-NAV EROARE fereastra\n");
        return false;
    }

    // Has to run before the test below, which reads run.copy_upscale.
    decide_copy_upscale();
    if (options.scara != 1.0 && !run.copy_upscale)
        wpe_toplevel_scale_changed(toplevel, options.scara);
    wpe_toplevel_resize(toplevel, options.latime, options.inaltime);
    wpe_view_focus_in(view);
    // Any factor the parser accepts, NaN included, within the zoom range.
    if (options.marire != 1.0) {
        // The limits are percentages and the engine takes factors, so 150 would become 1.5. NaN
        // differs from 1.0 and therefore gets here too.
        const double lowest = zoom_min_percent / 100.0, highest = zoom_max_percent / 100.0;
        webkit_web_view_set_zoom_level(run.web_view,
                                       host_clamp(options.marire, lowest, highest, lowest));
    }
    // Nothing has been loaded up to this point, so no load signal is missed.
    connect_web_view_signals(run.web_view);
    return true;
}

void release_web_context()
{
    // Also clears the pointer, so a second call, or one without a set-up, does nothing.
    g_clear_object(&web_context);
}
