// The browser's page policies: the navigation allow-list of "--numai-gazda",
// new windows opened in place, the local server's own certificate, and
// media key systems, as handlers of the web view's signals.
#pragma once

#include <wpe/webkit.h>

// With "--numai-gazda": "about:" addresses, and http or https addresses
// whose "host:port" (the port written, else 443 for https and 80 for http)
// equals the option without regard to case. Without it, everything.
bool navigation_allowed(const char *uri);

// The certificate of a failed TLS load is the local server's: "--certificat-local"
// above 0, an https address whose host is "--gazda-certificat" (or
// 127.0.0.1) and whose written port is the option's.
bool local_certificate_accepted(const char *uri);

gboolean on_tls_error(WebKitWebView *web_view, gchar *uri, GTlsCertificate *certificate,
                      GTlsCertificateFlags errors, gpointer);
gboolean on_decide_policy(WebKitWebView *web_view, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer);
gboolean on_permission_request(WebKitWebView *web_view, WebKitPermissionRequest *request, gpointer);
