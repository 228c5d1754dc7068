#include "input/key-scripts.h"

#include "host/host-messages.h"
#include "input/hbbtv-key-codes.h"
#include "input/key-input.h"
#include "web/page-script.h"

void on_key_ack(WebKitUserContentManager *, JSCValue *, gpointer)
{
    open_key_gate();
}

// Posted from a zero-delay timer, so after the keydown's dispatch has ended
// (listened to in the capture phase, before any page handler can stop it).
const char key_ack_script[] =
    "(function(){if(window.__zynTastaGata)return;window.__zynTastaGata=1;"
    "window.addEventListener('keydown',function(){setTimeout(function(){try{"
    "window.webkit.messageHandlers.zynnavtasta.postMessage('');}catch(x){}},0);},true);})();";

// Each constant goes on window.KeyEvent when undefined there, and on the
// window when it has no such property; a read-only one is left as it is.
gchar *build_hbbtv_key_constants_script()
{
    GString *script =
        g_string_new("(function(){if(window.__zynVk)return;window.__zynVk=1;"
                     "var k=window.KeyEvent;if(!k){k={};try{window.KeyEvent=k;}catch(x){}}"
                     "var c=[");
    const char *separator = "";
    for (const hbbtv_key_code &code : hbbtv_key_codes) {
        g_string_append_printf(script, "%s['%s',%d]", separator, code.name, code.value);
        separator = ",";
    }
    g_string_append(script, "];"
                            "for(var i=0;i<c.length;i++){var n=c[i][0],v=c[i][1];"
                            "try{if(k[n]===undefined)k[n]=v;}catch(x){}"
                            "try{if(!(n in window))window[n]=v;}catch(x){}}})();");
    return g_string_free(script, FALSE);
}

void dispatch_dom_key(int key_code, bool pressed)
{
    g_autofree gchar *script = g_strdup_printf(
        "(function(){var d=document,t=d.activeElement||d.body||d.documentElement;if(!t)return;"
        "var e=new KeyboardEvent('%s',{bubbles:true,cancelable:true,view:window});"
        "Object.defineProperty(e,'keyCode',{get:function(){return %d;}});"
        "Object.defineProperty(e,'which',{get:function(){return %d;}});"
        "t.dispatchEvent(e);})();",
        pressed ? "keydown" : "keyup", key_code, key_code);
    run_page_script(script, nullptr, nullptr);
}
