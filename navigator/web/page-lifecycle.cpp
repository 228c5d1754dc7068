#include "web/page-lifecycle.h"

#include "screen/screenshot.h"

nav_page_lifecycle page_lifecycle;

// Not built yet: no lifecycle report ("INCARCARE", "PROGRES",
// "PRIMUL-CADRU", ...) and no policy; start-up connects every handler in its
// place, and each leaves the engine's default behaviour.

void on_frame_shown()
{
}

void report_first_page()
{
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
