"""The HbbTV bridge with the real engine: an object script of our own records
what the bridge hands it (the state at document start, values delivered
later), and pages post requests on "zynhbbtv" that the host should or should
not see."""

import json

import pytest

import navhost
from navhost import b64

# The test's object script: keeps what it found at document start and every
# value delivered later, and lets the page post requests.
OBJECT_SCRIPT = """
(function () {
  var seen = window.__zynProba = {
    stare: JSON.parse(JSON.stringify(window.__zynHbbtvStare === undefined ? null
                                                                           : window.__zynHbbtvStare)),
    primite: []
  };
  window.__zynHbbtvPrimeste = function (key, value) {
    seen.primite.push([key, value]);
    if (key === 'ev' && value && value.raporteaza)
      fetch('/raport', {method: 'POST', body: JSON.stringify(seen)});
  };
})();
"""

# Reports what the top frame and a frame inside it see of the bridge.
STATE_PAGE = """<!doctype html><html><body><iframe src="/gol"></iframe><script>
window.addEventListener('load', function () {
  var inner = frames[0];
  fetch('/raport', {method: 'POST', body: JSON.stringify({
    proba: window.__zynProba || null,
    canal: !!(window.webkit && window.webkit.messageHandlers &&
              window.webkit.messageHandlers.zynhbbtv),
    cadru: inner.__zynProba === undefined && inner.__zynHbbtvStare === undefined})});
});
</script></body></html>"""


@pytest.fixture
def server():
    with navhost.PageServer() as server:
        server.page("/gol", "<!doctype html><p>cadru</p>")
        yield server


@pytest.fixture
def object_script(tmp_path):
    path = tmp_path / "obiecte.js"
    path.write_text(OBJECT_SCRIPT)
    return str(path)


@pytest.fixture
def browsers(launch):
    return lambda args: launch(navhost.start, ["--cpu", "--hbbtv"] + args)


def test_without_the_object_script_the_page_gets_nothing(server, browsers, tmp_path):
    browser = browsers(["--hbbtv-js", str(tmp_path / "lipsa.js"), "--hbbtv-parte", "canal=e30=",
                        server.page("/p", STATE_PAGE)])
    report = server.report()
    assert report == {"proba": None, "canal": False, "cadru": True}
    assert "HBBTV strat 0 lipsa" in browser.lines and "HBBTV strat 1" not in browser.lines
    assert browser.ask("hbbtv-parte canal e30=") == ["EROARE comanda"]
    assert browser.end() == 0


def test_state_at_document_start(server, browsers, object_script):
    app = {"nume": "Aplicație \"test\"", "cale": "C:\\x", "linii": "a\nb\u2028</script>"}
    browser = browsers(["--hbbtv-js", object_script,
                        "--hbbtv-parte", "canal=" + b64(json.dumps({"onid": 1, "sid": 16})),
                        "--hbbtv-parte", "app=" + b64(json.dumps(app, ensure_ascii=False)),
                        "--hbbtv-parte", "config=" + b64("{nu este json"),
                        "--hbbtv-parte", "necunoscut=" + b64("{}"),
                        "--hbbtv-parte", "lista=-",
                        "--hbbtv-parte", "fara-egal",
                        server.page("/p", STATE_PAGE)])
    report = server.report()
    assert report["canal"] and report["cadru"]
    state = report["proba"]["stare"]
    assert state == {"lansator": {"versiune": "0.7.0", "tradu": 1, "dvb": 1, "av": 1},
                     "canal": {"onid": 1, "sid": 16}, "app": app}
    start = browser.wait_for("HBBTV strat 1")
    assert browser.lines[:start].count("EROARE hbbtv-parte") == 2
    assert browser.end() == 0


def test_values_delivered_live_and_kept_for_later_documents(server, browsers, object_script):
    browser = browsers(["--hbbtv-js", object_script, "--hbbtv-parte", "lista=" + b64("[0]"),
                        server.page("/p", navhost.reporting_page("window.__zynProba"))])
    first = server.report()
    assert first["stare"]["lista"] == [0] and first["primite"] == []

    assert browser.ask("hbbtv-parte lista " + b64('[1, "doi"]')) == []
    assert browser.ask("hbbtv-parte lista " + b64('[1, "doi"]')) == []  # the same again
    assert browser.ask("hbbtv-parte canal " + b64("nu este json")) == []
    assert browser.ask("hbbtv-ev " + b64('{"tip": "cheie", "cod": 461}')) == []
    assert browser.ask("hbbtv-ev " + b64("[neterminat")) == []
    assert browser.ask("hbbtv-ev -") == []
    assert browser.ask("hbbtv-parte lista -") == ["EROARE hbbtv-parte"]
    assert browser.ask("hbbtv-parte lista") == ["EROARE hbbtv-parte"]
    assert browser.ask("hbbtv-parte stare " + b64("1")) == ["EROARE hbbtv-parte"]
    assert browser.ask("hbbtv-ev " + "A" * 131073) == ["EROARE hbbtv-ev"]
    assert browser.ask("hbbtv-ev " + b64('{"raporteaza": true}')) == []
    live = server.report()
    assert live["primite"] == [["lista", [1, "doi"]], ["lista", [1, "doi"]],
                               ["ev", {"tip": "cheie", "cod": 461}], ["ev", {"raporteaza": True}]]

    # The next document starts with the newest parts, and without the events.
    assert browser.ask("reincarca") == []
    later = server.report()
    assert later["stare"]["lista"] == [1, "doi"]
    assert "canal" not in later["stare"] and "ev" not in later["stare"]
    assert browser.end() == 0


def test_the_longest_part(server, browsers, object_script):
    browser = browsers(["--hbbtv-js", object_script,
                        server.page("/p", navhost.reporting_page("window.__zynProba"))])
    server.report()
    # A JSON string of 262,146 bytes: 349,528 characters of Base64, and one
    # "=" more makes the longest text allowed.
    value = "a" * 262144
    longest = b64(json.dumps(value)) + "="
    assert len(longest) == 349529
    line = "hbbtv-parte programe " + longest
    assert len(line) == 349550
    assert browser.ask(line) == []
    assert browser.ask(line + "=") == ["EROARE hbbtv-parte"]
    assert browser.ask("hbbtv-ev " + b64('{"raporteaza": true}')) == []
    assert server.report()["primite"][0] == ["programe", value]
    assert browser.end() == 0


REQUEST_PAGE = """<!doctype html><html><body><script>
window.addEventListener('load', function () {
  var post = window.webkit.messageHandlers.zynhbbtv;
  %s.forEach(function (m) { post.postMessage(m); });
  post.postMessage('arata gata');
});
</script></body></html>"""


def requests_seen(browser):
    """The requests forwarded to the host (and warnings) up to "arata gata"."""
    end = browser.wait_for("HBBTV arata gata", timeout=40)
    return [line for line in browser.lines[:end]
            if line.startswith("HBBTV ") and not line.startswith("HBBTV strat")
            or line.startswith("AVERTISMENT hbbtv")]


def test_page_requests_checked_against_the_grammar(server, browsers, object_script):
    sent = ["canal urmator", "canal  urmator", " canal urmator", "canal urmator ",
            "canal urmator;", "salut lume", "av " + "x" * 2997, "av " + "x" * 2998, "",
            "canal\u0000urmator", "canal \u021b", "aplicatie dvb://1.2.3.4/a.html _:,-+/=.",
            "av 1 2 3 4 5 6 7 8", "av 1 2 3 4 5 6 7 8 9",
            "tradu ro U2FsdXQ=", "tradu RO U2FsdXQ=", "tradu " + "a" * 17 + " eA==",
            "tradu ro eA== x", "tradu ro e.A"]
    script = "[%s, 7, {\"a\": 1}, null]" % ", ".join(json.dumps(m) for m in sent)
    browser = browsers(["--hbbtv-js", object_script, server.page("/p", REQUEST_PAGE % script)])
    assert requests_seen(browser) == [
        "HBBTV canal urmator", "HBBTV av " + "x" * 2997,
        "HBBTV aplicatie dvb://1.2.3.4/a.html _:,-+/=.", "HBBTV av 1 2 3 4 5 6 7 8",
        "HBBTV tradu ro U2FsdXQ="]
    assert browser.end() == 0


def test_page_request_rate_limits(server, browsers, object_script):
    # One burst: six translations, then forty other requests.
    script = ("Array(6).fill('tradu ro eA==').concat("
              "Array.from({length: 40}, function (_, i) { return 'av ' + (i + 1); }))")
    browser = browsers(["--hbbtv-js", object_script, server.page("/p", REQUEST_PAGE % script)])
    expected = (["HBBTV tradu ro eA=="] * 4 + ["AVERTISMENT hbbtv-prea-multe-traduceri"]
                + ["HBBTV av %d" % i for i in range(1, 37)]
                # The 41st request of the window: a warning, and it still passes.
                + ["AVERTISMENT hbbtv-multe-mesaje"]
                + ["HBBTV av %d" % i for i in range(37, 41)])
    assert requests_seen(browser) == expected
    assert browser.end() == 0
