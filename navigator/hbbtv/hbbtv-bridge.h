// The HbbTV bridge: the HbbTV object script, the state parts the host sends,
// and the state script built from both.
#pragma once

#include <wpe/webkit.h>

// The bridge's state. Without the object script (loaded at start in HbbTV
// mode) everything is empty, and then the rest of the bridge does not exist.
struct hbbtv_bridge {
    gchar *object_script;
    // State part key -> decoded value (both owned).
    GHashTable *parts;
    WebKitUserContentManager *content_manager;
    WebKitUserScript *state_script;
    // Pending idle rebuild of the state script; 0 when none.
    guint rebuild_idle;
};

// Whether the bridge exists for this run (its object script was usable).
bool hbbtv_bridge_exists();
// Read-only view for tests.
const hbbtv_bridge &hbbtv_bridge_state();
// Releases the bridge as release_hbbtv_bridge does and restores the initial
// state; for tests.
void hbbtv_bridge_reset();

// Web engine set-up, HbbTV mode: reads the object script and, when it is
// usable, stores the parts of the options, keeps the content manager,
// connects "zynhbbtv" and installs the state script ("HBBTV strat 1");
// otherwise "HBBTV strat 0 lipsa" and the bridge stays off for the run.
void load_hbbtv_bridge(WebKitUserContentManager *manager);

// Teardown: the pending idle rebuild is cancelled first, then the state
// script, the content manager, the parts and the object script are released,
// in this order.
void release_hbbtv_bridge();

// Validates and stores one part given as Base64; false when refused (no
// bridge, not one of the six keys, too long, or empty once decoded).
bool store_hbbtv_part(const char *key, const char *base64);
// Host command "hbbtv-parte": stores the part as store_hbbtv_part does; a
// changed part is seen by documents loaded later (several changes before the
// idle runs make one rebuild).
enum class hbbtv_part_taken { refused, unchanged, changed };
hbbtv_part_taken take_hbbtv_part(const char *key, const char *base64);
// The stored value of a part; nullptr when none.
const char *hbbtv_part_value(const char *key);
// Builds and (re-)installs the state script from the current parts, for
// documents loaded from now on; cancels a pending idle rebuild. Also called
// when a navigation is decided while a rebuild is pending.
void install_hbbtv_state_script();
// Idle callback: re-installs the state script with the current parts.
gboolean rebuild_hbbtv_state_idle(gpointer);
// Hands one value to the page's receiver function.
void deliver_hbbtv_value(const char *key, const char *value);
// "decide-policy", connected before the navigation policy: a navigation
// decided while a rebuild is pending rebuilds at once. Decides nothing.
gboolean on_navigation_decided(WebKitWebView *web_view, WebKitPolicyDecision *decision,
                               WebKitPolicyDecisionType type, gpointer);
