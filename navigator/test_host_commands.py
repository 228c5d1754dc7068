"""The browser's command channel as its host drives it: one command a line on
standard input, answers on standard output, against the real engine."""

import base64
import http.server
import os
import queue
import signal
import subprocess
import threading
import time

import pytest
import zynsim

NAVIGATOR = zynsim.program("navigator", "zyn-navigator")
SMALL = ["--cpu", "--latime", "320", "--inaltime", "240"]


def b64(text):
    return base64.b64encode(text.encode()).decode()


def unb64(word):
    return "" if word == "-" else base64.b64decode(word).decode()


class Browser:
    """One browser run with a pipe on each side; collects the host lines."""

    def __init__(self, args, address, env=None, stdin_file=False, **kw):
        argv = [NAVIGATOR] + args + ([address] if address else [])
        full_env = dict(os.environ)
        full_env.update(env or {})
        stdin = subprocess.DEVNULL if stdin_file else subprocess.PIPE
        self.proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=full_env,
                                     preexec_fn=zynsim._default_signals, **kw)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._collect, daemon=True).start()
        self.stderr = b""
        threading.Thread(target=self._collect_stderr, daemon=True).start()

    def _collect(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            assert line.startswith("ZYN-NAV "), line
            self.all.append(line[8:])
            if line[8:] != "VIU":
                self.lines.put(line[8:])
        self.lines.put(None)

    def _collect_stderr(self):
        self.stderr = self.proc.stderr.read()

    def next(self, timeout=20):
        line = self.lines.get(timeout=timeout)
        assert line is not None, "the browser ended: %r" % self.all
        return line

    def wait_for(self, wanted, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(max(0.1, deadline - time.monotonic()))
            if line == wanted:
                return
            assert time.monotonic() < deadline, "no %r in %r" % (wanted, self.all)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def ask(self, line):
        """Sends one command line and returns every host line it caused, up to
        the answer of an "adresa?" sent after it (commands are carried out in
        order, so that answer closes the list)."""
        self.send((line if isinstance(line, bytes) else line.encode()) + b"\nadresa?\n")
        answers = []
        while True:
            got = self.next()
            if got.startswith("CERERE adresa "):
                self.address = unb64(got.split(" ")[2])
                return answers
            answers.append(got)

    def shot(self, path):
        assert self.ask("captura %s" % path) == ["CAPTURA scrisa"]
        return read_picture(path)

    def wait_for_pixel(self, path, x, y, rgb, timeout=20):
        """Takes screenshots until the pixel shows the colour."""
        deadline = time.monotonic() + timeout
        while True:
            answers = self.ask("captura %s" % path)
            if answers == ["CAPTURA scrisa"]:
                picture = read_picture(path)
                if picture.rgb(x, y) == rgb:
                    return picture
            assert time.monotonic() < deadline, "pixel %d,%d never became %r" % (x, y, rgb)
            time.sleep(0.1)

    def end(self, timeout=20):
        try:
            if self.proc.stdin:
                self.proc.stdin.close()
        except BrokenPipeError:
            pass
        status = self.proc.wait(timeout=timeout)
        while self.lines.get(timeout=timeout) is not None:
            pass
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Picture:
    def __init__(self, kind, width, height, depth, data):
        self.kind, self.width, self.height, self.depth, self.data = kind, width, height, depth, data

    def pixel(self, x, y):
        at = (y * self.width + x) * self.depth
        return tuple(self.data[at:at + self.depth])

    def rgb(self, x, y):
        return self.pixel(x, y)[:3]


def read_picture(path):
    data = open(path, "rb").read()
    if data.startswith(b"P6\n"):
        header, rest = data.split(b"\n", 3)[:3], data.split(b"\n", 3)[3]
        width, height = map(int, header[1].split())
        assert header[2] == b"255"
        assert len(rest) == width * height * 3
        return Picture("ppm", width, height, 3, rest)
    assert data.startswith(b"P7\n"), data[:20]
    head, rest = data.split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if line)
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    assert fields[b"DEPTH"] == b"4" and fields[b"MAXVAL"] == b"255"
    assert fields[b"TUPLTYPE"] == b"RGB_ALPHA"
    assert len(rest) == width * height * 4
    return Picture("pam", width, height, 4, rest)


def page(tmp_path, name, body_colour, title="", extra=""):
    path = tmp_path / name
    path.write_text("<!doctype html><html><head><title>%s</title><style>html,body{margin:0;"
                    "background:%s;height:100%%}</style></head><body>%s</body></html>"
                    % (title, body_colour, extra))
    return "file://%s" % path


@pytest.fixture
def browser(tmp_path):
    """Starts browsers; each is ended (or killed) after the test."""
    started = []

    def start(args, address, **kw):
        b = Browser(args, address, **kw)
        started.append(b)
        return b

    yield start
    for b in started:
        b.kill()


def started(browser, tmp_path, args=SMALL, colour="rgb(10,20,30)", **kw):
    b = browser(args, page(tmp_path, "start.html", colour, "Pornire"), **kw)
    b.wait_for("PORNIT")
    return b


RED, GREEN, BLUE = (255, 0, 0), (0, 128, 0), (0, 0, 255)


def test_answers_and_refusals(browser, tmp_path):
    b = started(browser, tmp_path)
    cases = [
        ("", ["EROARE comanda"]),
        (" adresa?", ["EROARE comanda"]),
        ("URL http://a/", ["EROARE comanda"]),
        ("nimic", ["EROARE comanda"]),
        ("url", ["EROARE comanda"]),
        ("captura", ["EROARE comanda"]),
        ("tasta", ["EROARE comanda"]),
        ("vizibil 1", ["EROARE comanda"]),
        ("hbbtv-parte app e30=", ["EROARE comanda"]),
        ("hbbtv-ev e30=", ["EROARE comanda"]),
        ("indicator-la 5 5", ["EROARE comanda"]),
        ("marire 1.5", ["MARIRE 150"]),
        ("marire 9", ["MARIRE 300"]),
        ("marire 0.2", ["MARIRE 50"]),
        ("marire nimic", ["MARIRE 50"]),
        ("marire nan", ["MARIRE 50"]),
        ("marire 1e999", ["MARIRE 300"]),
        ("marire 1", ["MARIRE 100"]),
        ("marire-pas 1", ["MARIRE 125"]),
        ("marire-pas 99999999999999999999", ["MARIRE 150"]),
        ("marire-pas -1", ["MARIRE 125"]),
        ("marire-pas 0", ["MARIRE 100"]),
        ("chenar 1 auto fundal gros rapid", ["CHENAR 1 auto fundal gros rapid"]),
        ("chenar 2 auto fundal gros rapid", ["EROARE chenar"]),
        ("chenar 1 Auto fundal gros rapid", ["EROARE chenar"]),
        ("chenar 1 auto  fundal gros rapid", ["EROARE chenar"]),
        ("chenar", ["EROARE chenar"]),
        ("volum 150 0 100", ["VOLUM 100 0"]),
        ("volum 40 1 3000", ["VOLUM 0 1"]),
        ("volum 40 1", ["EROARE volum"]),
        ("volum 99999999999 0 5", ["VOLUM 100 0"]),
        ("indicator", ["INDICATOR 1"]),
        ("indicator 1", []),
        ("indicator-la 1e999 nan", []),
        ("indicator-la 10", []),
        ("indicator", ["INDICATOR 0"]),
        ("tasta 103", []),
        ("tasta 103 0", []),
        ("enter", []),
        ("text doua  cuvinte", []),
        ("text64 " + b64("ascuns"), []),
        ("valoare64", []),
        ("scrie", []),
        ("alegere 3", []),
        ("dialog 1 " + b64("raspuns"), []),
        ("autentificare " + b64("u") + " " + b64("p"), []),
        ("autentificare-anulata", []),
    ]
    for line, wanted in cases:
        assert b.ask(line) == wanted, line
    assert b.end() == 0
    assert b.all[-1] == "OPRIT"


def test_bad_lines_cost_only_themselves(browser, tmp_path):
    b = started(browser, tmp_path)
    longest = "text " + "a" * (256 * 1024 - 5)
    assert b.ask(b"adresa? \xff\xfe") == ["EROARE comanda"]
    assert b.ask(b"adresa?\x00") == ["EROARE comanda"]
    assert b.ask(longest.encode()) == []
    assert b.ask((longest + "a").encode()) == ["EROARE comanda"]
    assert b.ask(("text " + "b" * 1000000).encode()) == ["EROARE comanda"]
    # Carriage returns and trailing blanks end a line; a whole batch written at
    # once is carried out in order.
    b.send(b"marire 1.5\r\nmarire 2  \t\nchenar 0 alb dreptunghi normal oprit\r\n")
    assert b.ask("marire-pas 1") == ["MARIRE 150", "MARIRE 200", "CHENAR 0 alb dreptunghi "
                                     "normal oprit", "MARIRE 100"]

    # After the bad lines the browser idles: nothing spins on standard input.
    def cpu_seconds():
        fields = open("/proc/%d/stat" % b.proc.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    before = cpu_seconds()
    time.sleep(2)
    assert cpu_seconds() - before < 0.5
    assert b.end() == 0


def test_command_lines_leave_no_copy_in_memory(browser, tmp_path):
    b = started(browser, tmp_path)
    # Markers built here, so only standard input carries them to the browser.
    secrets = ["zyn" + "SECRET%d-" % i + "q7x" * 4 for i in range(3)]
    hidden = [s.encode() for s in secrets] + [b64(s).encode() for s in secrets[1:]]
    assert b.ask("nimic " + secrets[0]) == ["EROARE comanda"]
    assert b.ask("text64 " + b64(secrets[1])) == []
    assert b.ask(b"valoare64 " + b64(secrets[2]).encode() + b"\r") == []
    found = []
    with open("/proc/%d/maps" % b.proc.pid) as maps, \
            open("/proc/%d/mem" % b.proc.pid, "rb", 0) as mem:
        for entry in maps:
            fields = entry.split()
            span, perms = fields[0], fields[1]
            if not perms.startswith("rw"):
                continue
            start, end = (int(v, 16) for v in span.split("-"))
            if end - start > 1 << 30:
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            found += [s for s in hidden if s in data]
    assert found == []
    assert b.end() == 0


def test_end_of_input_and_exit(browser, tmp_path):
    b = started(browser, tmp_path)
    shot = tmp_path / "nu.ppm"
    # Lines after "iesire" are not carried out.
    b.send("iesire\ncaptura %s\nmarire 2\n" % shot)
    assert b.proc.wait(timeout=20) == 0
    b.end()
    assert b.all[-1] == "OPRIT"
    assert not [l for l in b.all if l.startswith(("MARIRE", "CAPTURA", "EROARE"))]
    assert not shot.exists()

    b = started(browser, tmp_path)
    assert b.end() == 0
    assert b.all[-1] == "OPRIT"

    # No host at all: standard input at its end from the start.
    b = browser(SMALL, page(tmp_path, "a.html", "red"), stdin_file=True)
    assert b.proc.wait(timeout=20) == 0
    b.end()
    assert b.all[0] != "OPRIT" and b.all[-1] == "OPRIT"


class CountingServer(http.server.BaseHTTPRequestHandler):
    """Each request of /colour gets the next colour of the list."""
    colours = ["red", "blue", "green"]
    hits = 0

    def do_GET(self):
        if self.path != "/colour":
            self.send_error(404)
            return
        colour = CountingServer.colours[min(CountingServer.hits, 2)]
        CountingServer.hits += 1
        body = ("<!doctype html><title>t%d</title><style>html,body{margin:0;height:100%%;"
                "background:%s}</style>" % (CountingServer.hits, colour)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def server():
    CountingServer.hits = 0
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), CountingServer)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    yield "http://127.0.0.1:%d/colour" % httpd.server_address[1]
    httpd.shutdown()


def test_loads_history_and_reload(browser, tmp_path, server):
    shot = tmp_path / "s.ppm"
    b = started(browser, tmp_path, colour="rgb(255,0,0)")
    b.wait_for_pixel(shot, 5, 5, RED)
    assert b.address.startswith("file://") and b.address.endswith("/start.html")

    second = page(tmp_path, "two words.html", "rgb(0,0,255)", "Pagina doi")
    assert b.ask("url " + second) == []
    b.wait_for_pixel(shot, 5, 5, BLUE)
    assert b.address.endswith("/two%20words.html")
    favourite = b.ask("favorit?")
    assert len(favourite) == 1 and favourite[0].startswith("FAVORIT ")
    address64, title64 = favourite[0].split(" ")[1:]
    assert unb64(address64) == b.address and unb64(title64) == "Pagina doi"

    assert b.ask("inapoi") == []
    b.wait_for_pixel(shot, 5, 5, RED)
    assert b.address.endswith("/start.html")
    assert b.ask("inainte") == []
    b.wait_for_pixel(shot, 5, 5, BLUE)

    assert b.ask("url " + server) == []
    b.wait_for_pixel(shot, 5, 5, RED)
    assert b.ask("reincarca") == []
    b.wait_for_pixel(shot, 5, 5, BLUE)
    assert CountingServer.hits == 2
    assert b.end() == 0


def test_screenshots_pam_and_ppm(browser, tmp_path):
    square = ('<div style="position:absolute;left:10px;top:20px;width:30px;height:40px;'
              'background:rgb(200,100,50)"></div>')
    b = browser(SMALL, page(tmp_path, "p.html", "rgb(10,20,30)", extra=square))
    b.wait_for("PORNIT")
    # Before the first frame there is no screen to write.
    early = tmp_path / "early.ppm"
    assert b.ask("captura %s" % early) == ["EROARE captura"]
    assert not early.exists()

    ppm = b.wait_for_pixel(tmp_path / "a.ppm", 15, 25, (200, 100, 50))
    assert (ppm.kind, ppm.width, ppm.height) == ("ppm", 320, 240)
    assert ppm.rgb(0, 0) == (10, 20, 30) and ppm.rgb(9, 25) == (10, 20, 30)
    assert ppm.rgb(39, 59) == (200, 100, 50) and ppm.rgb(40, 60) == (10, 20, 30)

    for name, kind in [("b.pam", "pam"), ("b.PAM", "ppm"), (".pam", "pam")]:
        picture = b.shot(tmp_path / name)
        assert (picture.kind, picture.width, picture.height) == (kind, 320, 240)
        if kind == "ppm":
            assert picture.data == ppm.data
        else:
            assert picture.pixel(15, 25) == (200, 100, 50, 255)
            assert picture.pixel(300, 200) == (10, 20, 30, 255)

    # Written over an existing file whole; refused through a link or into a
    # missing folder, leaving what is there.
    again = b.shot(tmp_path / "a.ppm")
    assert again.data == ppm.data
    target = tmp_path / "target"
    target.write_text("pastrat")
    (tmp_path / "link.ppm").symlink_to(target)
    assert b.ask("captura %s" % (tmp_path / "link.ppm")) == ["EROARE captura"]
    assert target.read_text() == "pastrat"
    assert b.ask("captura %s" % (tmp_path / "nu" / "x.ppm")) == ["EROARE captura"]
    assert b.end() == 0


def test_visibility_in_hbbtv_mode(browser, tmp_path):
    # The page records what it saw of its visibility in its colour.
    script = ("<script>var hid=false;document.addEventListener('visibilitychange',function(){"
              "if(document.hidden)hid=true;else if(hid)document.body.style.background="
              "'rgb(0,0,255)';});</script>")
    b = browser(SMALL + ["--hbbtv", "--hbbtv-js", str(tmp_path / "lipsa.js")],
                page(tmp_path, "h.html", "rgb(255,0,0)", extra=script))
    b.wait_for("PORNIT")
    shot = tmp_path / "h.pam"
    b.wait_for_pixel(shot, 5, 5, RED)
    assert b.ask("vizibil 0") == ["VIZIBIL 0"]
    assert b.ask("vizibil 7") == ["VIZIBIL 1"]
    b.wait_for_pixel(shot, 5, 5, BLUE)
    assert b.ask("vizibil") == ["EROARE comanda"]
    assert b.ask("vizibil nu") == ["VIZIBIL 0"]
    assert b.ask("hbbtv-ev e30=") == ["EROARE comanda"]
    assert b.end() == 0
