/*
 * Signal handlers that settle what the web view may open, which failed TLS load is tried again and
 * which permission is granted. Each returns TRUE once it has settled the matter itself and FALSE
 * to leave it to WebKit. The yes-or-no rules sit in two functions that only read the global
 * options, so they can be called without a web view; the handlers act on the answer and report to
 * the host.
 */
#include "web/page-policies.h"

#include "host/host-messages.h"
#include "run-state.h"

static constexpr const char *default_certificate_host = "127.0.0.1";

bool local_certificate_accepted(const char *uri)
{
    // This also keeps a negative option from matching an address without a port, for which
    // g_uri_get_port returns -1.
    if (options.certificat_local <= 0)
        return false;
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return false;
    const char *host = g_uri_get_host(parsed);
    const char *wanted =
        options.gazda_certificat ? options.gazda_certificat : default_certificate_host;
    // Only a port written in the address counts: "https://127.0.0.1/" is
    // not the local server's even with --certificat-local 443.
    return host && g_str_equal(host, wanted) && g_uri_get_port(parsed) == options.certificat_local
           && g_str_equal(g_uri_get_scheme(parsed), "https");
}

gboolean on_tls_error(WebKitWebView *web_view, gchar *uri, GTlsCertificate *certificate,
                      GTlsCertificateFlags, gpointer)
{
    if (!local_certificate_accepted(uri)) {
        send_to_host("EROARE certificat");
        return FALSE;
    }
    // The same text has just been parsed and its host matched, so neither is null here. The
    // exception must be stored before the reload, which would otherwise fail on the same
    // certificate.
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    webkit_network_session_allow_tls_certificate_for_host(run.network_session, certificate,
                                                          g_uri_get_host(parsed));
    webkit_web_view_load_uri(web_view, uri);
    send_to_host("CERTIFICAT-LOCAL primit");
    return TRUE;
}

bool navigation_allowed(const char *uri)
{
    if (!options.numai_gazda || !uri)
        return true;
    if (g_str_has_prefix(uri, "about:"))
        return true;
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return false;
    const char *scheme = g_uri_get_scheme(parsed);
    bool web = g_str_equal(scheme, "http") || g_str_equal(scheme, "https");
    int port = g_uri_get_port(parsed);
    if (port < 0)
        port = g_str_equal(scheme, "https") ? 443 : 80;
    const char *host = g_uri_get_host(parsed);
    g_autofree gchar *place = g_strdup_printf("%s:%d", host ? host : "", port);
    return web && g_ascii_strcasecmp(place, options.numai_gazda) == 0;
}

gboolean on_decide_policy(WebKitWebView *web_view, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer)
{
    // Response decisions stop here: they carry no navigation action, and the cast below holds only
    // for these two types.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    if (!navigation_allowed(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_ignore(decision);
        send_to_host("BLOCAT");
        return TRUE;
    }
    // The allow-list has already been applied to this address, so the load in place needs no
    // second check.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second window: the link opens in place.
        webkit_web_view_load_request(web_view, request);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_permission_request(WebKitWebView *, WebKitPermissionRequest *request, gpointer)
{
    if (!WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
        return FALSE;
    send_to_host("PERMISIUNE eme");
    webkit_permission_request_allow(request);
    return TRUE;
}
