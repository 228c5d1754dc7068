/*
 * Keeps one user script installed on the content manager, made of a state object followed by the
 * object script read from disk. Parts arrive as Base64, from the options at load or later from the
 * host, and are decoded into a hash table. A changed part schedules an idle rebuild, which a
 * navigation decision can bring forward. A non-null object script marks the bridge as existing, so
 * loading must succeed before parts can be stored.
 */
#include "hbbtv/hbbtv-bridge.h"

#include "hbbtv/hbbtv-requests.h"
#include "host/host-messages.h"
#include "run-state.h"
#include "web/page-channel.h"
#include "web/page-script.h"
#include "web/page-text.h"

#include <cstring>

static hbbtv_bridge bridge;

static constexpr char DEFAULT_OBJECT_SCRIPT[] = "/usr/share/zyn-navigator/zyn-hbbtv.js";

// The six part keys, in the order of the state script.
static const char *const part_keys[] = { "app", "canal", "config", "lista", "programe", "taste" };

// 349,529 characters of Base64 decode to at most 262,146 bytes.
static constexpr size_t PART_MAX_BASE64 = 349529;

static bool is_part_key(const char *key)
{
    for (const char *known : part_keys) {
        if (strcmp(key, known) == 0)
            return true;
    }
    return false;
}

void load_hbbtv_bridge(WebKitUserContentManager *manager)
{
    // An unset option and an empty one both select the default path.
    const char *path =
        options.hbbtv_js && *options.hbbtv_js ? options.hbbtv_js : DEFAULT_OBJECT_SCRIPT;
    bridge.object_script = read_page_script_file(path);
    if (!bridge.object_script) {
        send_to_host("HBBTV strat 0 lipsa");
        return;
    }
    // Created before the loop because store_hbbtv_part refuses everything while the table is null.
    // The table frees its own keys and values.
    bridge.parts = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (gchar **entry = options.hbbtv_parte; entry && *entry; entry++) {
        // The first equals sign splits the entry, so Base64 padding stays in the value:
        // "canal=eyJhIjoxfQ==" gives the key "canal" and the value "eyJhIjoxfQ==".
        const char *equals = strchr(*entry, '=');
        if (!equals)
            continue;
        g_autofree gchar *key = g_strndup(*entry, static_cast<gsize>(equals - *entry));
        if (!store_hbbtv_part(key, equals + 1))
            send_to_host("EROARE hbbtv-parte");
    }
    // The bridge holds its own reference until release. It must be set before
    // install_hbbtv_state_script, which returns early without it.
    bridge.content_manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
    add_page_channel(manager, "zynhbbtv", on_hbbtv_message);
    install_hbbtv_state_script();
    send_to_host("HBBTV strat 1");
}

void release_hbbtv_bridge()
{
    // A load that failed or a second release ends here, since the object script is the last field
    // cleared.
    if (!bridge.object_script)
        return;
    g_clear_handle_id(&bridge.rebuild_idle, g_source_remove);
    g_clear_pointer(&bridge.state_script, webkit_user_script_unref);
    g_clear_object(&bridge.content_manager);
    g_clear_pointer(&bridge.parts, g_hash_table_unref);
    g_clear_pointer(&bridge.object_script, g_free);
}

bool hbbtv_bridge_exists()
{
    return bridge.object_script != nullptr;
}

const hbbtv_bridge &hbbtv_bridge_state()
{
    return bridge;
}

void hbbtv_bridge_reset()
{
    release_hbbtv_bridge();
    bridge = {};
}

bool store_hbbtv_part(const char *key, const char *base64)
{
    // The limit counts Base64 characters, padding included: 349,529 pass and 349,530 are refused.
    // A null base64 skips the length check and is left to decode_base64_arg.
    if (!bridge.parts || !key || !is_part_key(key) || (base64 && strlen(base64) > PART_MAX_BASE64))
        return false;
    gchar *value = decode_base64_arg(base64);
    // "-" or an empty argument cannot clear a part.
    if (!*value) {
        g_free(value);
        return false;
    }
    // The table takes over both strings and frees the old pair, so a pointer obtained earlier from
    // hbbtv_part_value for this key is no longer valid.
    g_hash_table_replace(bridge.parts, g_strdup(key), value);
    return true;
}

const char *hbbtv_part_value(const char *key)
{
    return bridge.parts ? static_cast<const char *>(g_hash_table_lookup(bridge.parts, key))
                        : nullptr;
}

hbbtv_part_taken take_hbbtv_part(const char *key, const char *base64)
{
    // Copied because a successful store frees the old value, which is still needed for the
    // comparison below.
    g_autofree gchar *before = g_strdup(key ? hbbtv_part_value(key) : nullptr);
    if (!store_hbbtv_part(key, base64))
        return hbbtv_part_taken::refused;
    // Compares decoded text, not JSON meaning: {"a":1} and {"a": 1} count as different. A first
    // value differs from the null before it and so counts as changed.
    if (g_strcmp0(before, hbbtv_part_value(key)) == 0)
        return hbbtv_part_taken::unchanged;
    // Documents loaded later get the part from the state script; several
    // changes before the idle runs make one rebuild.
    if (!bridge.rebuild_idle)
        bridge.rebuild_idle =
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, rebuild_hbbtv_state_idle, nullptr, nullptr);
    return hbbtv_part_taken::changed;
}

static void wipe_string(GString *text)
{
    // The buffer holds the decoded parts. Unlike a plain memset before a free, explicit_bzero is
    // not optimised away.
    explicit_bzero(text->str, text->len);
    g_string_free(text, TRUE);
}

void install_hbbtv_state_script()
{
    // Cancelled before the early return, because the build below already covers whatever the
    // pending idle would have done.
    g_clear_handle_id(&bridge.rebuild_idle, g_source_remove);
    if (!bridge.object_script || !bridge.content_manager)
        return;

    GString *text = g_string_new("window.__zynHbbtvStare={};");
    // The dvb flag is read at build time, so a later change shows only after another rebuild.
    g_string_append_printf(
        text, "window.__zynHbbtvStare.lansator={versiune:\"0.7.0\",tradu:1,dvb:%d,av:1};",
        run.dvb_scheme_registered ? 1 : 0);
    // Walking part_keys rather than the table keeps the order fixed and puts only known names into
    // the script text.
    for (const char *key : part_keys) {
        const char *value = static_cast<const char *>(g_hash_table_lookup(bridge.parts, key));
        if (!value)
            continue;
        // A part that is not JSON leaves its field undefined and spoils nothing else.
        g_string_append_printf(text, "try{window.__zynHbbtvStare.%s=JSON.parse(", key);
        // The value goes in as a string literal for JSON.parse, so it is read as data and not run
        // as code. With app set to [2] the line reads
        // try{window.__zynHbbtvStare.app=JSON.parse("[2]");}catch(x){}.
        append_json_string(text, value);
        g_string_append(text, ");}catch(x){}");
    }
    g_string_append_c(text, '\n');
    // Appended last so that the state object is already filled when the object script runs.
    g_string_append(text, bridge.object_script);

    WebKitUserScript *script =
        webkit_user_script_new(text->str, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    wipe_string(text);
    // The old script has to go before the new one is added, or later documents would run both.
    if (bridge.state_script) {
        webkit_user_content_manager_remove_script(bridge.content_manager, bridge.state_script);
        webkit_user_script_unref(bridge.state_script);
    }
    webkit_user_content_manager_add_script(bridge.content_manager, script);
    bridge.state_script = script;
}

gboolean rebuild_hbbtv_state_idle(gpointer)
{
    // The source ends when this callback returns. Zeroing the id first keeps
    // install_hbbtv_state_script from trying to remove the source that is running.
    bridge.rebuild_idle = 0;
    install_hbbtv_state_script();
    return G_SOURCE_REMOVE;
}

void deliver_hbbtv_value(const char *key, const char *value)
{
    // The key enters the script unescaped, so it must hold no quotes or backslashes. For "lista"
    // and [1] the page calls f("lista",v) with v parsed from "[1]"; without a receiver function,
    // or when parsing fails, nothing is called.
    g_autofree gchar *closing = g_strdup_printf(");}catch(x){return;}f(\"%s\",v);})();", key);
    run_page_script_with_text("(function(){var f=window.__zynHbbtvPrimeste;"
                              "if(typeof f!=='function')return;var v;try{v=JSON.parse(",
                              value, closing);
}

gboolean on_navigation_decided(WebKitWebView *, WebKitPolicyDecision *,
                               WebKitPolicyDecisionType type, gpointer)
{
    // The next document must see the state parts the host has sent so far.
    if ((type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
         || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        && bridge.rebuild_idle)
        install_hbbtv_state_script();
    // FALSE lets the signal go on to the next handler.
    return FALSE;
}
