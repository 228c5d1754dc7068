"""The "dvb" scheme with the real engine: carousel trees built here, pages
loaded from them that fetch their own files and report what they got."""

import ctypes
import json
import os
import stat
import struct
import time

import pytest

import navhost

# Fetches each address of a list and posts what came back (status, status
# text, headers, body, milliseconds taken) to the report address.
PROBE_SCRIPT = """
async function probe(address, method) {
  var started = performance.now();
  try {
    var r = await fetch(address, {method: method || 'GET'});
    var headers = {};
    r.headers.forEach(function (v, k) { headers[k] = v; });
    return {status: r.status, text: r.statusText, headers: headers, body: await r.text(),
            ms: performance.now() - started};
  } catch (e) { return {error: String(e)}; }
}
async function report(results) {
  await fetch(REPORT, {method: 'POST', mode: 'no-cors', body: JSON.stringify(results)});
}
"""


def probe_page(server, body):
    """A page that runs body (an async function's text) with probe() and
    report() at hand."""
    return ("<!doctype html><html><head><title>carusel</title></head><body><script>"
            "var REPORT = %s;%s(async function () {%s})();</script></body></html>"
            % (json.dumps(server.url("/raport")), PROBE_SCRIPT, body))


def probe_all(addresses):
    return ("var out = {};"
            "for (var [name, address, method] of %s) out[name] = await probe(address, method);"
            "await report(out);" % json.dumps(addresses))


@pytest.fixture
def server():
    with navhost.PageServer() as server:
        yield server


@pytest.fixture
def root(tmp_path):
    root = tmp_path / "carusel"
    root.mkdir(mode=0o755)
    os.chmod(root, 0o755)
    return root


@pytest.fixture
def browsers(launch, root):
    def start(address, extra=()):
        return launch(navhost.start, ["--cpu", "--hbbtv", "--dvb-dosar", str(root)] + list(extra)
                      + [address])

    return start


def write(path, data):
    """Writes a file as the producer does: whole, under its name at once."""
    path.parent.mkdir(parents=True, exist_ok=True)
    staging = path.parent.parent / (".scris-" + path.name)
    staging.write_bytes(data if isinstance(data, bytes) else data.encode())
    os.rename(staging, path)


COMMON_HEADERS = {"access-control-allow-origin": "*", "cache-control": "no-store",
                  "x-content-type-options": "nosniff"}


def test_files_listings_types_and_headers(server, browsers, root):
    carousel = root / "1.3f2.10.a"
    write(carousel / "a" / "b.png", "png")
    write(carousel / "a" / "C.txt", "mare")
    write(carousel / "a" / "a.js", "var a;")
    write(carousel / "x.html", "\ufeff\n  <?xml version=\"1.0\"?><html/>")
    write(carousel / "y.htm", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><p>y</p></html>")
    (carousel / "gol").mkdir()
    write(root / "1.3f2.10.a.json", json.dumps(
        {"complet": True, "fisiere": [{"cale": "a/b.png", "tip": "image/webp"},
                                      {"cale": "a/a.js", "tip": "Text/JavaScript"}]}))
    write(root / "7.2a.9.1" / "doi.txt", "fara tsid")
    addresses = [
        ["webp", "a/b.png"], ["upper", "a/a.js"], ["txt", "/a/C.txt"],
        ["xml", "x.html"], ["ns", "y.htm"], ["html", "z.html"],
        ["list", "a"], ["list_slash", "a/"], ["root", "dvb://1.3f2.10.a"], ["empty", "gol"],
        ["dollar", "dvb://1.3f2.10.a$ff/a/C.txt?x=1#f"], ["upper_ids", "dvb://1.3F2.10.A/a/C.txt"],
        ["no_tsid", "dvb://7..9.1/doi.txt"],
        ["head", "a/C.txt", "HEAD"], ["post", "a/C.txt", "POST"],
        ["missing", "a/lipsa.txt"], ["double_slash", "dvb://1.3f2.10.a//a/C.txt"],
        ["escaped_slash", "a%2fC.txt"],
        ["control", "a/C%01.txt"], ["backslash", "a%5cC.txt"], ["bad_ids", "dvb://1.2.3/x"],
    ]
    write(carousel / "z.html", probe_page(server, probe_all(addresses)))
    browser = browsers("dvb://1.3f2.10.a/z.html")
    got = server.report(timeout=40)

    def answer(name, status, text, content_type, body="", **extra):
        headers = dict(COMMON_HEADERS, **{"content-type": content_type}, **extra)
        assert {k: got[name][k] for k in ("status", "text", "headers", "body")} == \
            {"status": status, "text": text, "headers": headers, "body": body}, name

    answer("webp", 200, "OK", "image/webp", "png")
    answer("upper", 200, "OK", "application/javascript", "var a;")
    answer("txt", 200, "OK", "text/plain", "mare")
    # (The page's text() drops the byte-order mark.)
    answer("xml", 200, "OK", "application/vnd.hbbtv.xhtml+xml", "\n  <?xml version=\"1.0\"?><html/>")
    assert got["ns"]["headers"]["content-type"] == "application/vnd.hbbtv.xhtml+xml"
    assert got["html"]["headers"]["content-type"] == "text/html"
    answer("list", 200, "OK", "text/plain; charset=utf-8", "C.txt,a.js,b.png")
    answer("list_slash", 200, "OK", "text/plain; charset=utf-8", "C.txt,a.js,b.png")
    answer("root", 200, "OK", "text/plain; charset=utf-8", "a,gol,x.html,y.htm,z.html")
    answer("empty", 200, "OK", "text/plain; charset=utf-8", "")
    # Other authorities are other origins, which see only the plain headers.
    for name, body in (("dollar", "mare"), ("upper_ids", "mare"), ("no_tsid", "fara tsid")):
        assert (got[name]["status"], got[name]["headers"]["content-type"], got[name]["body"]) \
            == (200, "text/plain", body), name
    for name in ("head", "post"):
        answer(name, 405, "Method Not Allowed", "text/plain; charset=utf-8", allow="GET")
    for name in ("missing", "double_slash", "escaped_slash", "control", "backslash"):
        answer(name, 404, "Not Found", "text/plain; charset=utf-8")
    assert (got["bad_ids"]["status"], got["bad_ids"]["body"]) == (404, "")
    # The index says the carousel is complete: nothing is waited for.
    assert got["missing"]["ms"] < 2000
    assert browser.end() == 0


def test_files_still_arriving_are_waited_for(server, browsers, root):
    write(root / "1.2.3.4.json", json.dumps({"complet": False, "fisiere": []}))
    write(root / "1.2.3.5.json", json.dumps({"complet": False, "fisiere": []}))
    body = ("report({pornit: true});"
            "var answers = await Promise.all([probe('tarziu.js'), probe('niciodata.js'),"
            " probe('dvb://1.2.3.5/sub/f.txt')]);"
            "report({tarziu: answers[0], niciodata: answers[1], carusel: answers[2]});")
    write(root / "1.2.3.4" / "index.html", probe_page(server, body))
    browser = browsers("dvb://1.2.3.4/index.html")
    assert server.report(timeout=40) == {"pornit": True}

    # Both requests wait; the browser keeps answering its host meanwhile.
    time.sleep(1)
    browser.current_address(timeout=5)
    write(root / "1.2.3.4" / "tarziu.js", "var tarziu;")
    write(root / "1.2.3.5" / "sub" / "f.txt", "carusel nou")
    got = server.report(timeout=40)
    assert got["tarziu"]["status"] == 200 and got["tarziu"]["body"] == "var tarziu;"
    assert 900 < got["tarziu"]["ms"] < 7000
    assert got["carusel"]["status"] == 200 and got["carusel"]["body"] == "carusel nou"
    # Never written: 404 after eight seconds.
    assert got["niciodata"]["status"] == 404
    assert 7900 < got["niciodata"]["ms"] < 20000
    assert browser.end() == 0


def test_a_wait_outlived_by_its_page(server, browsers, root):
    write(root / "1.2.3.4.json", json.dumps({"complet": False, "fisiere": []}))
    write(root / "1.2.3.4" / "index.html", probe_page(
        server, "report({pornit: true}); await probe('tarziu.js'); report({gata: true});"))
    browser = browsers("dvb://1.2.3.4/index.html")
    assert server.report(timeout=40) == {"pornit": True}
    browser.command("url about:blank")
    deadline = time.monotonic() + 30
    while browser.current_address() != "about:blank":
        assert time.monotonic() < deadline
        time.sleep(0.2)
    # The file comes once nobody wants it: answering a request the engine
    # has dropped must do no harm.
    write(root / "1.2.3.4" / "tarziu.js", "var tarziu;")
    time.sleep(1)
    assert browser.current_address() == "about:blank"
    assert browser.end() == 0


class Inotify:
    """Open events on a few files, read through the kernel's inotify."""

    IN_OPEN = 0x20

    def __init__(self, paths):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0
        self.watches = {}
        for path in paths:
            wd = self.libc.inotify_add_watch(self.fd, str(path).encode(), self.IN_OPEN)
            assert wd >= 0, os.strerror(ctypes.get_errno())
            self.watches[wd] = str(path)

    def opened(self):
        found = []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return found
        offset = 0
        while offset < len(data):
            wd, mask, _, length = struct.unpack_from("iIII", data, offset)
            offset += 16 + length
            if mask & self.IN_OPEN:
                found.append(self.watches[wd])
        return found

    def close(self):
        os.close(self.fd)


def test_fifo_and_device_node_are_never_opened(server, browsers, root):
    carousel = root / "1.2.3.4"
    carousel.mkdir()
    write(root / "1.2.3.4.json", json.dumps({"complet": False, "fisiere": []}))
    fifo, device, index_fifo = carousel / "fifo", carousel / "null", root / "9.9.9.9.json"
    os.mkfifo(fifo)
    os.mknod(device, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    os.mkfifo(index_fifo)
    write(carousel / "index.html", probe_page(server, probe_all(
        [["fifo", "fifo"], ["device", "null"], ["index", "dvb://9.9.9.9/x"],
         ["list", "dvb://1.2.3.4/"]])))
    watch = Inotify([fifo, device, index_fifo])
    try:
        browser = browsers("dvb://1.2.3.4/index.html")
        got = server.report(timeout=40)
        for name in ("fifo", "device", "index"):
            assert got[name]["status"] == 404, name
            # Answered at once: nothing was waited for.
            assert got[name]["ms"] < 2000, name
        assert got["list"]["body"] == "fifo,index.html,null"
        assert watch.opened() == []
    finally:
        watch.close()
    assert browser.end() == 0


@pytest.mark.parametrize("owner, mode", [(None, 0o777), (None, 0o775), (4242, 0o755)])
def test_root_others_could_write_is_refused(server, browsers, root, owner, mode):
    write(root / "1.2.3.4" / "f.txt", "plantat")
    if owner is not None:
        os.chown(root, owner, -1)
    os.chmod(root, mode)
    page = probe_page(server, probe_all([["first", "dvb://1.2.3.4/f.txt"],
                                         ["second", "dvb://1.2.3.4/f.txt"]]))
    browser = browsers(server.page("/p", page))
    got = server.report(timeout=40)
    assert got["first"]["status"] == 404 and got["second"]["status"] == 404
    assert got["first"]["body"] == ""
    assert browser.end() == 0
    warnings = [line for line in browser.errors if "dvb-dosar" in line]
    assert warnings == ["ZYN-NAV AVERTISMENT dvb-dosar-nesigur %d %04o"
                        % (owner if owner is not None else os.geteuid(), mode)]
