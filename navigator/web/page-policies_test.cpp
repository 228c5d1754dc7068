/*
 * Table-driven checks of the navigation allow-list, the local certificate rule and the naming of
 * load failures. The first two read the global options, so their tests write the options directly
 * and hand them back through the fixture; the third depends on its argument alone and needs no
 * fixture. The tables use EXPECT checks, so a failing row prints its input and the remaining rows
 * still run.
 */
#include "web/page-policies.h"

#include <gtest/gtest.h>

#include "options.h"
#include "run-state.h"
#include "web/page-lifecycle.h"

namespace {

class PagePolicies : public ::testing::Test {
protected:
    // The options outlive each test, so they are released here even after a failed check;
    // otherwise one test's host or port would decide the next one's results.
    void TearDown() override { release_options(); }
};

TEST_F(PagePolicies, AllowList)
{
    // Mixed case on purpose: the rows write the host in lower and in upper case, and both must
    // match.
    options.numai_gazda = g_strdup("Gazda.Local:8080");
    struct {
        const char *uri;
        bool allowed;
    } cases[] = {
        { "http://gazda.local:8080/x", true },
        { "HTTP://GAZDA.LOCAL:8080/", true },
        { "https://gazda.local:8080/", true },
        { "https://gazda.local/", false },      // 443
        { "http://gazda.local/", false },       // 80
        { "http://gazda.local:8081/", false },
        { "http://alta.local:8080/", false },
        { "ftp://gazda.local:8080/", false },
        { "dvb://gazda.local:8080/", false },
        { "file:///gazda.local:8080", false },
        { "data:text/html,gazda.local:8080", false },
        { "about:blank", true },
        { "about:orice", true },
        { "nu e o adresa", false },
        { nullptr, true },
    };
    for (auto c : cases)
        EXPECT_EQ(navigation_allowed(c.uri), c.allowed) << (c.uri ? c.uri : "(none)");

    // The option owns its string, so the old one is freed by hand before each new value.
    g_free(options.numai_gazda);
    options.numai_gazda = g_strdup("gazda.local:80");
    EXPECT_TRUE(navigation_allowed("http://gazda.local/"));
    EXPECT_FALSE(navigation_allowed("https://gazda.local/"));
    // Given empty, nothing but "about:" passes.
    g_free(options.numai_gazda);
    options.numai_gazda = g_strdup("");
    EXPECT_FALSE(navigation_allowed("http://gazda.local/"));
    EXPECT_TRUE(navigation_allowed("about:blank"));
    // Clearing also sets the pointer to null, which means no allow-list at all: a dvb address,
    // refused in the table above, now passes.
    g_clear_pointer(&options.numai_gazda, g_free);
    EXPECT_TRUE(navigation_allowed("dvb://1.2.3/"));
}

TEST_F(PagePolicies, LocalCertificate)
{
    // A null host stands for the default 127.0.0.1. Most refused rows differ from an accepted one
    // in a single part, such as wss for https or 8444 for 8443. In the row with port 0 the written
    // port equals the option, so it covers the rule that 0 turns the feature off.
    struct {
        int port;
        const char *host;
        const char *uri;
        bool accepted;
    } cases[] = {
        { 8443, nullptr, "https://127.0.0.1:8443/x", true },
        { 8443, nullptr, "https://127.0.0.1/x", false },
        { 443, nullptr, "https://127.0.0.1/x", false }, // the port must be written
        { 8443, nullptr, "https://localhost:8443/", false },
        { 8443, nullptr, "https://127.0.0.1:8444/", false },
        { 8443, nullptr, "wss://127.0.0.1:8443/", false },
        { 0, nullptr, "https://127.0.0.1:0/", false },
        { 8443, "localhost", "https://localhost:8443/", true },
        { 8443, "localhost", "https://127.0.0.1:8443/", false },
        { 8443, "LOCALHOST", "https://localhost:8443/", false }, // byte for byte
        { 8443, nullptr, "nu e o adresa", false },
    };
    for (auto c : cases) {
        // Frees the host copied for the previous row; the last row's copy is left to TearDown.
        // g_strdup of null gives null, which keeps the default host.
        release_options();
        options.certificat_local = c.port;
        options.gazda_certificat = g_strdup(c.host);
        EXPECT_EQ(local_certificate_accepted(c.uri), c.accepted) << c.uri;
    }
}

TEST(LoadFailureClass, Table)
{
    // Domain and code count together: a name not found is "dns" from the resolver and from GIO
    // alike, while GIO's plain NOT_FOUND is "alta". A null kind marks loads that were cancelled or
    // interrupted by a policy decision, and EXPECT_STREQ accepts null only against null.
    struct {
        GQuark domain;
        int code;
        const char *kind;
    } cases[] = {
        { g_resolver_error_quark(), G_RESOLVER_ERROR_NOT_FOUND, "dns" },
        { g_resolver_error_quark(), G_RESOLVER_ERROR_TEMPORARY_FAILURE, "retea" },
        { g_io_error_quark(), G_IO_ERROR_HOST_NOT_FOUND, "dns" },
        { g_io_error_quark(), G_IO_ERROR_TIMED_OUT, "retea" },
        { g_io_error_quark(), G_IO_ERROR_CONNECTION_REFUSED, "retea" },
        { g_io_error_quark(), G_IO_ERROR_CONNECTION_CLOSED, "retea" },
        { g_io_error_quark(), G_IO_ERROR_PROXY_FAILED, "retea" },
        { g_io_error_quark(), G_IO_ERROR_NOT_FOUND, "alta" },
        { webkit_network_error_quark(), WEBKIT_NETWORK_ERROR_CANCELLED, nullptr },
        { webkit_network_error_quark(), WEBKIT_NETWORK_ERROR_FAILED, "retea" },
        { webkit_policy_error_quark(), WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
          nullptr },
        { webkit_policy_error_quark(), WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, "politica" },
        { g_file_error_quark(), G_FILE_ERROR_NOENT, "alta" },
    };
    for (auto c : cases) {
        // The message is the same in each row, so the kind can only come from domain and code.
        GError *error = g_error_new_literal(c.domain, c.code, "x");
        EXPECT_STREQ(load_failure_class(error), c.kind)
            << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    // No error at all still gets a name, unlike a cancelled load.
    EXPECT_STREQ(load_failure_class(nullptr), "alta");
}

} // namespace
