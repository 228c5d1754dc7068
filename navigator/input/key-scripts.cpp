#include "input/key-scripts.h"

#include "host/host-messages.h"
#include "web/page-script.h"
#include "input/key-input.h"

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
const char hbbtv_key_constants_script[] =
    "(function(){if(window.__zynVk)return;window.__zynVk=1;"
    "var k=window.KeyEvent;if(!k){k={};try{window.KeyEvent=k;}catch(x){}}"
    "var c=[['VK_ENTER',13],['VK_LEFT',37],['VK_UP',38],['VK_RIGHT',39],['VK_DOWN',40],"
    "['VK_0',48],['VK_1',49],['VK_2',50],['VK_3',51],['VK_4',52],"
    "['VK_5',53],['VK_6',54],['VK_7',55],['VK_8',56],['VK_9',57],"
    "['VK_RED',403],['VK_GREEN',404],['VK_YELLOW',405],['VK_BLUE',406],"
    "['VK_BACK',461],['VK_PLAY',415],['VK_PAUSE',19],['VK_STOP',413],"
    "['VK_FAST_FWD',417],['VK_REWIND',412],['VK_PAGE_UP',33],['VK_PAGE_DOWN',34],"
    "['VK_TELETEXT',459],['VK_INFO',457],['VK_PLAY_PAUSE',402],['VK_NEXT',425],"
    "['VK_PREV',424],['VK_RECORD',416]];"
    "for(var i=0;i<c.length;i++){var n=c[i][0],v=c[i][1];"
    "try{if(k[n]===undefined)k[n]=v;}catch(x){}"
    "try{if(!(n in window))window[n]=v;}catch(x){}}})();";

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
