// The HbbTV bridge on a user content manager without a web view: when the
// object script is usable, which parts are kept, and how rebuilds of the
// state script are coalesced.
#include "commands/host-command-handlers.h"
#include "hbbtv/hbbtv-bridge.h"
#include "run-state.h"
#include "test-files.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <string>

namespace {

class HbbtvBridge : public testing::Test {
protected:
    temp_dir dir;
    WebKitUserContentManager *manager;

    void SetUp() override
    {
        options = {};
        run = {};
        manager = webkit_user_content_manager_new();
    }
    void TearDown() override
    {
        hbbtv_bridge_reset();
        g_object_unref(manager);
        g_free(options.hbbtv_js);
        g_strfreev(options.hbbtv_parte);
        options = {};
    }

    void object_script(const std::string &text)
    {
        g_free(options.hbbtv_js);
        options.hbbtv_js = g_strdup((dir / "obiecte.js").c_str());
        ASSERT_TRUE(g_file_set_contents(options.hbbtv_js, text.data(),
                                        static_cast<gssize>(text.size()), nullptr));
    }

    // What load_hbbtv_bridge says to the host.
    std::string load()
    {
        testing::internal::CaptureStdout();
        load_hbbtv_bridge(manager);
        return testing::internal::GetCapturedStdout();
    }

    std::string part(const char *key)
    {
        const char *value = hbbtv_part_value(key);
        return value ? value : "(none)";
    }

    static const hbbtv_bridge &bridge() { return hbbtv_bridge_state(); }

    void run_idle()
    {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

TEST_F(HbbtvBridge, UnusableObjectScriptLeavesTheBridgeOff)
{
    const std::string unusable[] = {
        "",
        std::string(524289, 'x'),
        "var s = '\xff';",
        std::string("var a;\0", 7),
    };
    for (const auto &text : unusable) {
        object_script(text);
        EXPECT_EQ(load(), "ZYN-NAV HBBTV strat 0 lipsa\n") << text.size();
        EXPECT_EQ(bridge().object_script, nullptr);
        EXPECT_EQ(bridge().parts, nullptr);
        EXPECT_EQ(bridge().content_manager, nullptr);
        EXPECT_FALSE(store_hbbtv_part("app", "e30="));
    }
    g_free(options.hbbtv_js);
    options.hbbtv_js = g_strdup((dir / "lipsa.js").c_str());
    EXPECT_EQ(load(), "ZYN-NAV HBBTV strat 0 lipsa\n");
    EXPECT_EQ(bridge().object_script, nullptr);

    object_script(std::string(524288, ' '));
    EXPECT_EQ(load(), "ZYN-NAV HBBTV strat 1\n");
    EXPECT_NE(bridge().state_script, nullptr);
    EXPECT_EQ(bridge().content_manager, manager);
}

TEST_F(HbbtvBridge, PartsFromTheOptions)
{
    object_script("var obiecte;");
    const char *entries[] = {
        "canal=eyJhIjoxfQ==", // {"a":1}
        "fara-egal",          // skipped without a word
        "necunoscut=e30=",
        "app=-",
        "app=e30=",
        "lista=",
        "taste=eyJ4Ijo=", // not JSON: kept, the page ignores it
        "app=WzJd",       // a later value replaces an earlier one
        nullptr,
    };
    options.hbbtv_parte = g_strdupv(const_cast<gchar **>(entries));
    EXPECT_EQ(load(), "ZYN-NAV EROARE hbbtv-parte\nZYN-NAV EROARE hbbtv-parte\n"
                      "ZYN-NAV EROARE hbbtv-parte\nZYN-NAV HBBTV strat 1\n");
    EXPECT_EQ(part("canal"), "{\"a\":1}");
    EXPECT_EQ(part("app"), "[2]");
    EXPECT_EQ(part("taste"), "{\"x\":");
    EXPECT_EQ(part("lista"), "(none)");
    EXPECT_EQ(g_hash_table_size(bridge().parts), 3u);
}

TEST_F(HbbtvBridge, PartSizeLimit)
{
    object_script("var obiecte;");
    load();
    // 262,146 bytes of Base64 take 349,528 characters; one more (padding)
    // is still allowed, two more are not.
    std::string value(262146, 'v');
    g_autofree gchar *encoded =
        g_base64_encode(reinterpret_cast<const guchar *>(value.data()), value.size());
    std::string longest = std::string(encoded) + "=";
    ASSERT_EQ(longest.size(), 349529u);
    EXPECT_TRUE(store_hbbtv_part("programe", longest.c_str()));
    EXPECT_EQ(part("programe"), value);
    EXPECT_FALSE(store_hbbtv_part("programe", (longest + "=").c_str()));
    EXPECT_FALSE(store_hbbtv_part("config", (longest + "=").c_str()));
    EXPECT_EQ(part("config"), "(none)");
    EXPECT_FALSE(store_hbbtv_part("", "e30="));
    EXPECT_FALSE(store_hbbtv_part(nullptr, "e30="));
    EXPECT_FALSE(store_hbbtv_part("APP", "e30="));
    EXPECT_FALSE(store_hbbtv_part("app", "!!!!")); // nothing decodes
}

TEST_F(HbbtvBridge, OneRebuildPerBurstAndNoneForTheSameValue)
{
    object_script("var obiecte;");
    load();
    // Held, so that a new script cannot take a released one's address.
    g_autoptr(WebKitUserScript) first = webkit_user_script_ref(bridge().state_script);

    char lista1[] = "lista WzFd";
    char canal1[] = "canal WzJd";
    testing::internal::CaptureStdout();
    command_hbbtv_parte(lista1);
    guint pending = bridge().rebuild_idle;
    EXPECT_NE(pending, 0u);
    command_hbbtv_parte(canal1);
    EXPECT_EQ(bridge().rebuild_idle, pending);
    EXPECT_EQ(bridge().state_script, first);
    run_idle();
    EXPECT_EQ(bridge().rebuild_idle, 0u);
    g_autoptr(WebKitUserScript) second = webkit_user_script_ref(bridge().state_script);
    EXPECT_NE(second, first);

    // The same value again is only delivered.
    char lista_again[] = "lista WzFd";
    command_hbbtv_parte(lista_again);
    EXPECT_EQ(bridge().rebuild_idle, 0u);

    // A navigation decided while a rebuild is pending rebuilds at once and
    // cancels the idle one.
    char lista2[] = "lista WzNd";
    command_hbbtv_parte(lista2);
    EXPECT_NE(bridge().rebuild_idle, 0u);
    install_hbbtv_state_script();
    EXPECT_EQ(bridge().rebuild_idle, 0u);
    g_autoptr(WebKitUserScript) third = webkit_user_script_ref(bridge().state_script);
    EXPECT_NE(third, second);
    run_idle();
    EXPECT_EQ(bridge().state_script, third);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(HbbtvBridge, NavigationDecisionRebuildsAPendingStateScript)
{
    object_script("var obiecte;");
    load();
    g_autoptr(WebKitUserScript) first = webkit_user_script_ref(bridge().state_script);

    char lista[] = "lista WzFd";
    testing::internal::CaptureStdout();
    command_hbbtv_parte(lista);
    EXPECT_NE(bridge().rebuild_idle, 0u);
    // Decided before the idle ran: the document about to load gets the
    // rebuilt script, and the idle is not needed any more.
    EXPECT_FALSE(on_navigation_decided(nullptr, nullptr,
                                       WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION, nullptr));
    EXPECT_EQ(bridge().rebuild_idle, 0u);
    EXPECT_NE(bridge().state_script, first);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
