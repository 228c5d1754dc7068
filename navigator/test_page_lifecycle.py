"""What the host hears of page loads against the real engine: start,
progress, end and failure of each load, the first frame, and the first page
(declared early while a slow page is still loading, except in HbbTV mode or
with an allow-list)."""

import socket
import time

import pytest

import navhost

# Enough text to make the engine paint before the document is complete.
HEAD = ("<!doctype html><html><head><title>incet</title></head>"
        "<body style='background:#203040;color:#fff'><h1>Pagina care vine incet</h1>"
        "<div id='ceas'>0</div><script>var n = 0; setInterval(function () {"
        "document.getElementById('ceas').textContent = ++n; }, 100);</script>"
        + "<p>%s</p>" % ("Un rand de text care se vede pe ecran. " * 40))
TAIL = "<p>Sfarsit.</p></body></html>"


def slow_page(hold_s, until=None):
    """A page whose start comes at once and whose end `hold_s` seconds
    later, or once until() holds (within a minute) and `hold_s` more."""
    def respond(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.end_headers()
        handler.wfile.write(HEAD.encode())
        handler.wfile.flush()
        deadline = time.monotonic() + 60
        while until and not until() and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(hold_s)
        handler.wfile.write(TAIL.encode())
    return respond


def seen(browser, prefix):
    """The browser (None before it starts) has sent a line with that prefix."""
    return browser is not None and any(line.startswith(prefix) for line in list(browser.lines))


def numbers(line):
    return [int(field) for field in line.split()[1:]]


def progress_since_load_start(lines, until):
    """The "PROGRES" values after the last "INCARCARE" before index `until`."""
    start = max(i for i in range(until) if lines[i] == "INCARCARE")
    return [numbers(line)[0] for line in lines[start:until] if line.startswith("PROGRES ")]


def check_progress_rule(lines):
    """Each reported value rose by 5 or more, fell, or is 100."""
    last = -1
    for line in lines:
        if line == "INCARCARE":
            last = -1
        elif line.startswith("PROGRES "):
            value = numbers(line)[0]
            assert value > last + 4 or value == 100 or value < last, (last, value, lines)
            last = value


def test_slow_page_is_declared_shown_before_it_finishes(tmp_path):
    capture = tmp_path / "ecran.ppm"
    with navhost.PageServer() as server:
        # The end comes once the browser has declared the page shown, however
        # slow the machine.
        browser = None
        url = server.route("/incet", slow_page(0.5, lambda: seen(browser, "PRIMA-PAGINA")))
        with navhost.start(["--cpu", "--captura", str(capture), "--captura-dupa-ms", "200",
                            url]) as browser:
            browser.wait_for("INCARCAT", timeout=60)
            browser.wait_for("CAPTURA scrisa", timeout=20)
            # Frames go on after the end (the page ticks): no second report.
            time.sleep(1)
            assert browser.end() == 0
    lines = navhost.without_heartbeat(browser.lines)
    check_progress_rule(lines)
    first_frame = next(i for i, l in enumerate(lines) if l.startswith("PRIMUL-CADRU "))
    early = next(i for i, l in enumerate(lines) if l.startswith("PRIMA-PAGINA-DEVREME "))
    finished = lines.index("INCARCAT")
    assert lines.index("INCARCARE") < first_frame < early < finished
    assert lines[early + 1] == "PRIMA-PAGINA"
    assert lines.count("PRIMA-PAGINA") == 1
    assert sum(l.startswith("PRIMUL-CADRU") for l in lines) == 1
    # Each carries the progress last reported before it, and the time since
    # the same commit: the first frame's no later than the early report's,
    # which no later than the host heard it.
    first_ms, percent = numbers(lines[first_frame])
    assert percent == (progress_since_load_start(lines, first_frame) or [-1])[-1]
    early_ms, percent = numbers(lines[early])
    assert percent == (progress_since_load_start(lines, early) or [-1])[-1]
    assert percent >= 50 or early_ms >= 3000
    early_heard_s = browser.times[browser.lines.index(lines[early])]
    assert 0 <= first_ms <= early_ms <= early_heard_s * 1000, (first_ms, early_ms, early_heard_s)
    assert "PROGRES 100" in lines[early:finished + 1]
    assert capture.stat().st_size > 0
    assert lines.index("CAPTURA scrisa") > lines.index("PRIMA-PAGINA")


@pytest.mark.parametrize("mode", ["hbbtv", "numai-gazda"])
def test_no_early_first_page_in_hbbtv_mode_or_with_an_allow_list(mode):
    with navhost.PageServer() as server:
        # The end comes well after the early rule would have applied.
        browser = None
        url = server.route("/incet", slow_page(4, lambda: seen(browser, "PRIMUL-CADRU")))
        port = server.httpd.server_address[1]
        args = ["--hbbtv"] if mode == "hbbtv" else ["--numai-gazda", "127.0.0.1:%d" % port]
        with navhost.start(["--cpu"] + args + [url]) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=60)
            time.sleep(1)
            assert browser.end() == 0
    lines = navhost.without_heartbeat(browser.lines)
    assert not any(l.startswith("PRIMA-PAGINA-DEVREME") for l in lines)
    assert lines.count("PRIMA-PAGINA") == 1
    assert lines.index("INCARCAT") < lines.index("PRIMA-PAGINA")
    # The first frame still comes with the page half loaded.
    first_frame = next(i for i, l in enumerate(lines) if l.startswith("PRIMUL-CADRU "))
    assert first_frame < lines.index("INCARCAT")


def unused_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("address, kind", [
    ("http://zyn-nu-exista.invalid/", "dns"),
    ("http://127.0.0.1:%d/" % unused_port(), "retea"),
    ("file:///zyn-nu-exista/lipsa.html", "alta"),
])
def test_load_failure_classes(tmp_path, address, kind):
    # A private /etc that resolves names from its hosts file only, so that an
    # unknown name fails at once and the same way on every machine.
    upper = tmp_path / "etc-upper"
    upper.mkdir()
    (upper / "nsswitch.conf").write_text("hosts: files\n")
    with navhost.start(["--cpu", address], wrapper=navhost.private_etc(tmp_path)) as browser:
        failed = browser.wait_for("EROARE-INCARCARE*", timeout=30)
        # The engine's own error page follows.
        browser.wait_for("INCARCAT", timeout=30, after=failed)
        assert browser.end() == 0
    lines = navhost.without_heartbeat(browser.lines)
    assert [l for l in lines if l.startswith("EROARE-INCARCARE")] == ["EROARE-INCARCARE " + kind]
    assert browser.lines.index("INCARCARE") < failed


def test_load_replaced_before_it_ends_is_silent():
    with navhost.PageServer() as server:
        slow = server.route("/incet", slow_page(30))
        fast = server.page("/repede", "<body>repede</body>")
        with navhost.start(["--cpu", slow]) as browser:
            deadline = time.monotonic() + 30
            while not any(path == "/incet" for path, _ in server.requests):
                assert time.monotonic() < deadline, browser.lines
                time.sleep(0.05)
            seen = browser.command("url " + fast)
            browser.wait_for("PRIMA-PAGINA", timeout=30, after=seen)
            assert browser.end() == 0
    lines = navhost.without_heartbeat(browser.lines)
    assert not any(l.startswith("EROARE-INCARCARE") for l in lines)
    # The engine ends the replaced load too; only no failure is reported.
    assert lines.count("INCARCARE") == 2
