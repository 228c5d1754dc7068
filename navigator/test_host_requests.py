"""What a desktop browser draws in its own windows, handed to the host as
"CERERE" lines and completed by its answers, against the real engine: script
dialogs, option menus, HTTP authentication, and text entry into the focused
field, whose kind the host follows through "CAMP" lines."""

import base64
import json
import time

import navhost
from navhost import b64, unb64
from test_host_commands import browser, ended  # noqa: F401 (fixture)

SMALL = ["--cpu", "--latime", "320", "--inaltime", "240"]


# Lines that come from the page's requests (not "CERERE adresa", the answer
# to "adresa?").
REQUESTS = ("CERERE dialog ", "CERERE alegere ", "CERERE autentificare ", "CERERE tastatura ",
            "SCRIS ")


def next_line(host, prefixes, timeout=30):
    """The next host line, after those already taken, that starts with one of
    the prefixes; everything up to it counts as taken."""
    if isinstance(prefixes, str):
        prefixes = (prefixes,)
    start = getattr(host, "taken", 0)
    deadline = time.monotonic() + timeout
    while True:
        lines = host.lines
        for i in range(start, len(lines)):
            if lines[i].startswith(prefixes):
                host.taken = i + 1
                return lines[i]
        assert time.monotonic() < deadline and host.proc.poll() is None, \
            "no %r within %ss; lines %r" % (prefixes, timeout, lines[start:])
        time.sleep(0.02)


def tell(host, command):
    """Sends a command that has no answer of its own; lines that come
    meanwhile from the page are left to next_line."""
    assert not [l for l in host.ask(command) if l.startswith("EROARE")], command


def lines_since(host, prefixes, start):
    return [l for l in host.lines[start:] if l.startswith(prefixes)]


def reported(server, wanted, timeout=30):
    """Waits for the page to report `wanted`; reports before it that differ
    are passed over."""
    deadline = time.monotonic() + timeout
    seen = []
    while True:
        left = deadline - time.monotonic()
        try:
            assert left > 0
            got = server.report(left)
        except AssertionError:
            raise AssertionError("page never reported %r; it reported %r" % (wanted, seen))
        if got == wanted:
            return
        seen.append(got)


# A page script that posts what it is given to /raport.
REPORT_JS = ("function raport(v){fetch('/raport',{method:'POST',body:JSON.stringify(v)});}")

# Pages driven by the fragment of their address: "#f=ID&N" focuses the
# element ID (in the page, its shadow root or its frame), "#f=&N" takes the
# focus away.
DRIVEN_JS = REPORT_JS + """
function gaseste(id){
  var e=document.getElementById(id);
  if(e)return e;
  var u=document.getElementById('gazda-umbra');
  if(u&&u.shadowRoot&&u.shadowRoot.getElementById(id))return u.shadowRoot.getElementById(id);
  var c=document.getElementById('cadru');
  return c&&c.contentDocument?c.contentDocument.getElementById(id):null;
}
window.addEventListener('hashchange',function(){
  var id=location.hash.replace(/^#f=/,'').split('&')[0];
  if(id){gaseste(id).focus();}else{document.activeElement.blur();}
  raport(['f',id]);
});
"""


# --- Script dialogs ---------------------------------------------------------

def test_script_dialogs_and_their_answers(browser):
    with navhost.PageServer() as server:
        url = server.page("/d.html", "<!doctype html><script>" + REPORT_JS + """
            window.onload=function(){setTimeout(function(){
              var r=[];
              r.push(confirm('Sigur?'));
              r.push(confirm('Din nou?'));
              r.push(prompt('Nume "tau":','implicit'));
              r.push(prompt('Gol',''));
              r.push(prompt('Fara raspuns','x'));
              alert('');
              alert('Gata \\u0103\\n2');
              raport(r);
            },0);};</script>""")
        host = browser(SMALL + [url])
        dialogs = [
            ("CERERE dialog confirmare " + b64("Sigur?"), "dialog 1"),
            ("CERERE dialog confirmare " + b64("Din nou?"), "dialog 0"),
            ("CERERE dialog intrebare %s %s" % (b64('Nume "tau":'), b64("implicit")),
             "dialog 1 " + b64("Ion \u0103")),
            ("CERERE dialog intrebare %s -" % b64("Gol"), "dialog 1"),
            ("CERERE dialog intrebare %s %s" % (b64("Fara raspuns"), b64("x")), "dialog 0 eA=="),
            ("CERERE dialog alerta -", "dialog 1"),
            ("CERERE dialog alerta " + b64("Gata \u0103\n2"), "dialog 0"),
        ]
        for request, answer in dialogs:
            assert next_line(host, REQUESTS) == request
            tell(host, answer)
        assert server.report() == [True, False, "Ion \u0103", "", None]
        # Nothing is pending any more: answers do nothing.
        tell(host, "dialog 1")
        assert ended(host) == 0


def test_leaving_a_page_asks_first(browser):
    with navhost.PageServer() as server:
        first = server.page("/a.html", "<!doctype html><title>a</title><input id=i><script>"
                            "addEventListener('beforeunload',function(e){e.preventDefault();"
                            "e.returnValue='pleci?';});</script>")
        second = server.page("/b.html", "<!doctype html><title>b</title>")
        host = browser(SMALL + [first])
        host.wait_for_title("a")
        # The engine asks only on a page the user has acted on: typed text.
        tell(host, "text x")
        tell(host, "url " + second)
        assert next_line(host, REQUESTS).startswith("CERERE dialog parasire ")
        time.sleep(1)
        assert host.title() == "a"
        tell(host, "dialog 0")
        # Stayed; the second attempt is let go.
        tell(host, "url " + second)
        assert next_line(host, REQUESTS).startswith("CERERE dialog parasire ")
        tell(host, "dialog 1")
        host.wait_for_title("b")
        assert ended(host) == 0


# --- Authentication ---------------------------------------------------------

# HTTP Basic authentication: each page under /secret wants the user "ion"
# with the password "parola \u0103", each in a realm of its own.
USER, PASSWORD = "ion", "parola \u0103"


def secret_page(handler):
    if handler.headers.get("Authorization") == "Basic " + b64("%s:%s" % (USER, PASSWORD)):
        status, body, headers = 200, "<!doctype html><title>intrat</title>", []
    else:
        status, body = 401, "<!doctype html><title>refuzat</title>"
        headers = [("WWW-Authenticate", 'Basic realm="%s"' % handler.path)]
    data = body.encode()
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Type", "text/html; charset=utf-8")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


def auth_server():
    """A page server with pages under /secret; /deschis is open and fetches
    two of them at once, reporting their statuses."""
    server = navhost.PageServer()
    for path in ("/secret/a", "/secret/b", "/secret/1", "/secret/2"):
        server.route(path, secret_page)
    server.page("/deschis", "<!doctype html><title>deschis</title><script>"
                "function stare(u){return fetch(u).then(function(r){return r.status;},"
                "function(){return 'eroare';});}"
                "Promise.all([stare('/secret/1'),stare('/secret/2')]).then("
                "function(r){fetch('/raport',{method:'POST',body:JSON.stringify(r)});});</script>")
    return server


def sent_authorizations(server):
    """Each request's path and Authorization header (None without one)."""
    return [(path, headers.get("Authorization")) for path, headers in server.requests]


def credentials(user, password):
    return "autentificare %s %s" % (b64(user), b64(password))


def test_authentication_retry_and_success(browser):
    with auth_server() as server:
        host = browser(SMALL + [server.url("/secret/a")])
        asked = "CERERE autentificare %s " % b64("127.0.0.1")
        assert next_line(host, REQUESTS) == asked + "0"
        tell(host, credentials("ion", "gresit"))
        # Refused credentials: asked again, marked as a retry.
        assert next_line(host, REQUESTS) == asked + "1"
        tell(host, credentials(USER, PASSWORD))
        host.wait_for_title("intrat")
        authorizations = [a for path, a in sent_authorizations(server) if path == "/secret/a"]
        assert authorizations[0] is None and len(authorizations) == 3
        # Kept for the session: the next page of the realm needs no question.
        start = len(host.lines)
        tell(host, "url " + server.url("/secret/a"))
        host.wait_for_title("intrat")
        assert not lines_since(host, ("CERERE autentificare",), start)
        # Nothing pending: answers do nothing.
        tell(host, credentials("x", "y"))
        tell(host, "autentificare-anulata")
        assert ended(host) == 0


def test_authentication_cancelled(browser):
    with auth_server() as server:
        host = browser(SMALL + [server.url("/secret/a")])
        assert next_line(host, REQUESTS).startswith("CERERE autentificare ")
        tell(host, "autentificare-anulata")
        # The load is given up; a late answer sends nothing.
        tell(host, credentials(USER, PASSWORD))
        time.sleep(1)
        assert host.title() == ""
        assert sent_authorizations(server) == [("/secret/a", None)]
        # The browser goes on: the next protected page asks again.
        tell(host, "url " + server.url("/secret/b"))
        assert next_line(host, REQUESTS) == "CERERE autentificare %s 0" % b64("127.0.0.1")
        tell(host, credentials(USER, PASSWORD))
        host.wait_for_title("intrat")
        assert ended(host) == 0


def test_newer_authentication_request_replaces_the_pending_one(browser):
    with auth_server() as server:
        host = browser(SMALL + [server.url("/deschis")])
        first = next_line(host, "CERERE autentificare ")
        second = next_line(host, "CERERE autentificare ")
        assert first == second == "CERERE autentificare %s 0" % b64("127.0.0.1")
        # The first was cancelled by the second, which failed its fetch; only
        # the second gets the credentials.
        tell(host, credentials(USER, PASSWORD))
        assert sorted(server.report(), key=str) == [200, "eroare"]
        assert ended(host) == 0


def test_authentication_answer_after_the_page_went_away(browser):
    with auth_server() as server, navhost.PageServer() as pages:
        host = browser(SMALL + [server.url("/secret/a")])
        assert next_line(host, REQUESTS).startswith("CERERE autentificare ")
        tell(host, "url " + pages.page("/alta.html", "<!doctype html><title>alta</title>"))
        host.wait_for_title("alta")
        count = len(server.requests)
        tell(host, credentials(USER, PASSWORD))
        tell(host, "autentificare-anulata")
        time.sleep(1)
        assert len(server.requests) == count
        host.wait_for_title("alta")
        assert ended(host) == 0


# --- Field kinds and text entry ---------------------------------------------

FIELDS_HTML = """<!doctype html><html><body>
<input id=text value=abc><input id=bifa type=checkbox>
<input id=parola type=password value=tainic><input id=parola2 type=PassWord>
<input id=tel type=tel><input id=numar type=number value=42>
<textarea id=zona>r1
r2</textarea>
<div id=editabil contenteditable>Ed <b>it</b></div>
<input id=cautare type=search><input id=email type=email><input id=adresa type=url>
<input id=fara-tip><input id=mare type=TEXT><input id=data type=date>
<div id=gazda-umbra></div>
<iframe id=cadru src="/cadru.html"></iframe>
<script>%s
document.getElementById('gazda-umbra').attachShadow({mode:'open'}).innerHTML='<input id=umbra>';
document.addEventListener('input',function(e){
  var t=e.composedPath()[0];
  var v=t.value!==undefined?t.value:t.textContent;
  raport([t.id,v.replace(/\\u00a0/g,' ')]);
},true);
window.onload=function(){raport('gata');};
</script></body></html>"""

FRAME_HTML = """<!doctype html><input id=in-cadru><script>
document.addEventListener('input',function(e){
  parent.raport([e.target.id,e.target.value]);});
</script>"""


def fields_page(server):
    server.page("/cadru.html", FRAME_HTML)
    return server.page("/campuri.html", FIELDS_HTML % DRIVEN_JS)


def focus(host, server, url, element):
    """Moves the focus and waits until the page has done it. Each address
    differs: loading the current one again would reload the page."""
    host.steps = getattr(host, "steps", 0) + 1
    tell(host, "url %s#f=%s&%d" % (url, element, host.steps))
    reported(server, ["f", element])


def test_field_kinds_as_the_focus_moves(browser):
    with navhost.PageServer() as server:
        url = fields_page(server)
        host = browser(SMALL + [url])
        reported(server, "gata")
        # Each step: the element focused, the kind reported (None: unchanged,
        # so nothing is sent).
        steps = [
            ("text", "text"), ("bifa", "niciunul"), ("parola", "parola"), ("parola2", None),
            ("bifa", "niciunul"), ("tel", "numar"), ("bifa", "niciunul"), ("numar", "numar"),
            ("zona", "zona"), ("editabil", None), ("bifa", "niciunul"), ("editabil", "zona"),
            ("bifa", "niciunul"), ("cautare", "text"), ("bifa", "niciunul"), ("email", "text"),
            ("bifa", "niciunul"), ("adresa", "text"), ("bifa", "niciunul"), ("fara-tip", "text"),
            ("mare", None), ("bifa", "niciunul"), ("data", None), ("umbra", "text"),
            ("bifa", "niciunul"), ("in-cadru", "text"), ("bifa", "niciunul"), ("text", "text"),
            ("", "niciunul"),
        ]
        for element, kind in steps:
            focus(host, server, url, element)
            if kind:
                assert next_line(host, "CAMP ") == "CAMP " + kind, element
        assert ended(host) == 0


def test_text_entry_in_each_kind_of_field(browser):
    with navhost.PageServer() as server:
        url = fields_page(server)
        host = browser(SMALL + [url])
        reported(server, "gata")
        cases = [
            # element, kind, value offered to the host
            ("text", "text", "abc"),
            ("numar", "numar", "42"),
            ("zona", "zona", "r1\nr2"),
            ("editabil", "zona", "Ed it"),
            ("parola", "parola", ""),
            ("umbra", "text", ""),
            ("in-cadru", "text", ""),
        ]
        for element, kind, value in cases:
            focus(host, server, url, element)
            tell(host, "scrie")
            assert next_line(host, REQUESTS) == \
                "CERERE tastatura %s %s" % (kind, b64(value) if value else "-"), element

            # The whole value replaced, then deleted.
            new = "17" if kind == "numar" else "nou \u0103"
            tell(host, "valoare64 " + b64(new))
            reported(server, [element, new])
            tell(host, "valoare64")
            reported(server, [element, ""])
            # Typed text goes in at the caret, as typing would.
            if kind != "numar":
                tell(host, "text doua  cuvinte")
                reported(server, [element, "doua  cuvinte"])
                tell(host, "text64 " + b64(" \u0103\"\\"))
                reported(server, [element, "doua  cuvinte \u0103\"\\"])
            tell(host, "scrie")
            offered = next_line(host, REQUESTS).split(" ")
            assert offered[:3] == ["CERERE", "tastatura", kind]
            if kind == "parola":
                assert offered[3] == "-"
        # The password's value never reached the host.
        assert not [l for l in host.lines if b64("tainic") in l]
        assert ended(host) == 0


def test_text_entry_finds_a_field_or_says_there_is_none(browser):
    with navhost.PageServer() as server:
        hidden = ('<input style="display:none"><input disabled><input readonly>'
                  '<input style="width:2px;padding:0;border:0">'
                  '<input style="position:absolute;top:-100px">'
                  '<input style="position:absolute;left:400px">'
                  '<input type=checkbox><div contenteditable=false>x</div>')
        script = ("<script>" + REPORT_JS + "document.addEventListener('focusin',function(e){"
                  "raport(e.target.id);});window.onload=function(){raport('gata');};</script>")
        url = server.page("/gol.html", "<!doctype html><body>" + hidden + script)
        host = browser(SMALL + [url])
        reported(server, "gata")
        tell(host, "scrie")
        assert next_line(host, REQUESTS + ("CAMP ",)) == "SCRIS fara-camp"

        # Nothing focused, a visible empty input after the unusable ones.
        url = server.page("/tinta.html", "<!doctype html><body>" + hidden +
                          '<input id=tinta><textarea id=dupa></textarea>' + script)
        tell(host, "url " + url)
        reported(server, "gata")
        start = len(host.lines)
        tell(host, "scrie")
        assert next_line(host, REQUESTS) == "CERERE tastatura text -"
        reported(server, "tinta")
        # The focus moved: the kind follows, in whichever order.
        host.wait_for("CAMP text", 30, after=start)
        assert lines_since(host, ("CAMP",), start) == ["CAMP text"]
        assert ended(host) == 0


def test_page_answers_are_checked(browser):
    with navhost.PageServer() as server:
        # A page that posts its own kinds and makes the query's cut useless.
        url = server.page("/rau.html", """<!doctype html><body>
            <input id=lung><script>%s
            var lung=document.getElementById('lung');
            lung.value='\\u0103'.repeat(5000);
            String.prototype.slice=function(){return String(this);};
            String.prototype.substring=String.prototype.slice;
            var p=window.webkit.messageHandlers.zynnav;
            ['text x\\nCAMP zona','zona ',5,'Text','parola parola'].forEach(function(m){
              p.postMessage(m);});
            p.postMessage('numar');
            window.onload=function(){raport('gata');};
            </script>""" % DRIVEN_JS)
        host = browser(SMALL + [url])
        reported(server, "gata")
        assert next_line(host, "CAMP ") == "CAMP numar"
        focus(host, server, url, "lung")
        assert next_line(host, "CAMP ") == "CAMP text"
        tell(host, "scrie")
        offered = next_line(host, REQUESTS).split(" ")
        assert offered[:3] == ["CERERE", "tastatura", "text"]
        assert unb64(offered[3]) == "\u0103" * 4096
        assert ended(host) == 0


def test_commit_forgets_the_field_kind(browser):
    with navhost.PageServer() as server:
        url = fields_page(server)
        host = browser(SMALL + [url])
        reported(server, "gata")
        host.wait_for("INCARCAT", timeout=15)
        focus(host, server, url, "text")
        assert next_line(host, "CAMP ") == "CAMP text"
        tell(host, "url " + server.page("/alta.html", "<title>alta</title>"))
        assert next_line(host, "CAMP ") == "CAMP niciunul"
        assert ended(host) == 0


# --- Option menus -----------------------------------------------------------

MENUS_HTML = """<!doctype html><body>
<select id=grupe>
  <optgroup label="Grupa 1"><option>Unu</option><option disabled>Doi</option></optgroup>
  <optgroup label='Grupa "2"' disabled><option>Trei \\ \u0103</option></optgroup>
  <option label=""></option>
  <option selected>Patru</option>
</select>
<select id=gol><option>a</option><option>b</option></select>
<select id=lung>%s</select>
<input id=text>
<script>%s
document.getElementById('gol').selectedIndex=-1;
document.getElementById('lung').selectedIndex=520;
document.addEventListener('change',function(e){raport([e.target.id,e.target.selectedIndex]);});
document.addEventListener('keydown',function(e){raport('tasta');});
window.onload=function(){raport('gata');};
</script></body></html>"""


def menus_page(server):
    items = "".join("<option>o%d</option>" % i for i in range(600))
    return server.page("/meniu.html", MENUS_HTML % (items, DRIVEN_JS))


def open_menu(host, server, url, element):
    """Focuses the select and opens it with the confirm key; the menu's
    document as the host got it."""
    focus(host, server, url, element)
    tell(host, "enter")
    reported(server, "tasta", timeout=15)
    line = next_line(host, REQUESTS)
    assert line.startswith("CERERE alegere ")
    return base64.b64decode(line.split(" ")[2])


def test_option_menus(browser):
    with navhost.PageServer() as server:
        url = menus_page(server)
        host = browser(SMALL + [url])
        reported(server, "gata")

        document = open_menu(host, server, url, "grupe")
        assert document == ('{"optiuni":[["Grupa 1",0,1],["Unu",1,0],["Doi",0,0],'
                            '["Grupa \\"2\\"",0,1],["Trei \\\\ \u0103",0,0],["",1,0],'
                            '["Patru",1,0]],"ales":6}').encode()
        tell(host, "alegere 1")
        reported(server, ["grupe", 0])

        # No selection; closed without a choice by a missing or a wrong index.
        assert open_menu(host, server, url, "gol") == \
            b'{"optiuni":[["a",1,0],["b",1,0]],"ales":-1}'
        tell(host, "alegere")
        assert open_menu(host, server, url, "gol").endswith(b'"ales":-1}')
        tell(host, "alegere 7")
        assert open_menu(host, server, url, "gol").endswith(b'"ales":-1}')
        tell(host, "alegere 1")
        reported(server, ["gol", 1])

        # 600 items: 500 listed; the one selected lies beyond them.
        document = json.loads(open_menu(host, server, url, "lung"))
        assert len(document["optiuni"]) == 500 and document["ales"] == -1
        assert document["optiuni"][499] == ["o499", 1, 0]
        tell(host, "alegere 599")
        reported(server, ["lung", 599])
        assert ended(host) == 0


def test_option_menu_replaced_or_gone(browser):
    with navhost.PageServer() as server:
        url = menus_page(server)
        host = browser(SMALL + [url])
        reported(server, "gata")

        # A second menu while one is pending: the answer goes to the second.
        open_menu(host, server, url, "grupe")
        assert open_menu(host, server, url, "gol").endswith(b'"ales":-1}')
        tell(host, "alegere 0")
        reported(server, ["gol", 0])

        # The page goes away under a pending menu: a late answer does nothing.
        open_menu(host, server, url, "lung")
        tell(host, "url " + server.page("/alta.html", "<title>alta</title>"))
        host.wait_for_title("alta")
        tell(host, "alegere 3")
        tell(host, "alegere")
        assert ended(host) == 0
