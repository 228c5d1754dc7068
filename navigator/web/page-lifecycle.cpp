#include "web/page-lifecycle.h"

#include "screen/screenshot.h"

// The lifecycle reports ("INCARCARE", "PROGRES", "PRIMUL-CADRU", ...) and the
// policies are not built yet; start-up already connects every handler
// in its place. Until then each one leaves the engine's default behaviour.

void on_frame_shown()
{
}

void report_first_page()
{
    // "PRIMA-PAGINA" and its once-per-run guard come with the lifecycle
    // reports, which call this when the first page shows.
    schedule_first_page_capture();
}

void on_load_changed(WebKitWebView *, WebKitLoadEvent, gpointer)
{
}

gboolean on_load_failed(WebKitWebView *, WebKitLoadEvent, gchar *, GError *, gpointer)
{
    return FALSE;
}

gboolean on_tls_error(WebKitWebView *, gchar *, GTlsCertificate *, GTlsCertificateFlags, gpointer)
{
    return FALSE;
}

void on_load_progress(GObject *, GParamSpec *, gpointer)
{
}

gboolean on_permission_request(WebKitWebView *, WebKitPermissionRequest *, gpointer)
{
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *, WebKitPolicyDecisionType,
                          gpointer)
{
    return FALSE;
}

void on_page_error_message(WebKitUserContentManager *, JSCValue *, gpointer)
{
}

const char page_error_script[] = "";
