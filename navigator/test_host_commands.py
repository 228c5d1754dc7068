"""The browser's command channel as its host drives it: one command a line on
standard input, answers on standard output, effects on the real engine's
pages, screenshots read back as files."""

import os
import subprocess
import time

import numpy
import pytest

import navhost
import zynsim
from navhost import b64, unb64
from zynsim import fb
from zynsim.fb import argb

SMALL = ["--cpu", "--latime", "320", "--inaltime", "240"]
RED, BLUE = (255, 0, 0), (0, 0, 255)


class Host(navhost.Browser):
    """A browser with its host's side of the conversation: one command, then
    its answers."""

    def send(self, data):
        self.proc.stdin.write(data if isinstance(data, bytes) else data.encode())
        self.proc.stdin.flush()

    def ask(self, line, timeout=30):
        """The host lines since the last answer, up to this command's: those
        of lines written by send() and of the page count too."""
        return super().ask(line, timeout, start=self.read)

    def shot(self, path):
        assert self.ask("captura %s" % path) == ["CAPTURA scrisa"]
        return read_picture(path)

    def wait_for_picture(self, path, expected, what, timeout=20):
        """Takes screenshots until one meets every expectation of
        navhost.wait_for_picture (indexes into its ARGB words); returns it."""
        def read():
            if self.ask("captura %s" % path) == ["CAPTURA scrisa"]:
                return read_picture(path)
            return None

        return navhost.wait_for_picture(read, expected, what, timeout, self)

    def wait_for_pixel(self, path, x, y, rgb, timeout=20):
        """Takes screenshots until the pixel shows the colour."""
        return self.wait_for_picture(path, {"pixel %d,%d %r" % (x, y, rgb):
                                            lambda picture: picture.rgb(x, y) == rgb},
                                     "pixel %d,%d %r" % (x, y, rgb), timeout)

    def title(self):
        """The page's title, from the answer to "favorit?" among the lines
        that came since the last answer."""
        answer = [l for l in self.ask("favorit?") if l.startswith("FAVORIT ")]
        return unb64(answer[0].split(" ")[2])

    def wait_for_title(self, title, timeout=30):
        deadline = time.monotonic() + navhost.scaled(timeout)
        while (seen := self.title()) != title:
            assert time.monotonic() < deadline, "title never became %r (still %r); lines %r" % (
                title, seen, navhost.without_heartbeat(self.lines)[-30:])
            time.sleep(0.1)


class Picture:
    def __init__(self, kind, width, height, depth, data):
        self.kind, self.width, self.height, self.depth, self.data = kind, width, height, depth, data

    def pixel(self, x, y):
        at = (y * self.width + x) * self.depth
        return tuple(self.data[at:at + self.depth])

    def rgb(self, x, y):
        return self.pixel(x, y)[:3]

    def __getitem__(self, index):
        """Words (see words()) by numpy index: a pixel (y, x) or a region."""
        return self.words()[index]

    def words(self):
        """As (height, width) 32-bit ARGB words, opaque for PPM."""
        samples = numpy.frombuffer(self.data, dtype=numpy.uint8).reshape(
            self.height, self.width, self.depth).astype(numpy.uint32)
        alpha = samples[:, :, 3] if self.depth == 4 else 255
        return (alpha << 24) | (samples[:, :, 0] << 16) | (samples[:, :, 1] << 8) | samples[:, :, 2]


def read_picture(path):
    data = open(path, "rb").read()
    if data.startswith(b"P6\n"):
        magic, size, maxval, rest = data.split(b"\n", 3)
        width, height = map(int, size.split())
        assert maxval == b"255" and len(rest) == width * height * 3
        return Picture("ppm", width, height, 3, rest)
    assert data.startswith(b"P7\n"), data[:20]
    head, rest = data.split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if line)
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    assert fields[b"DEPTH"] == b"4" and fields[b"MAXVAL"] == b"255"
    assert fields[b"TUPLTYPE"] == b"RGB_ALPHA" and len(rest) == width * height * 4
    return Picture("pam", width, height, 4, rest)


def page(tmp_path, name, background, title="", body=""):
    path = tmp_path / name
    path.write_text("<!doctype html><html><head><title>%s</title><style>html,body{margin:0;"
                    "overflow:hidden;background:%s;height:100%%}</style></head><body>%s</body>"
                    "</html>" % (title, background, body))
    return "file://%s" % path


def box(colour, x, y, w, h):
    return ('<div style="position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;'
            'background:%s"></div>' % (x, y, w, h, colour))


@pytest.fixture
def browser(launch):
    """Starts browsers on the host's side, on a framebuffer stand-in if one
    is given, and waits for their "PORNIT"."""
    def start(args, framebuffer=None, **kw):
        if framebuffer:
            args = ["--fb", framebuffer.device] + args
            kw["env"] = dict(framebuffer.env, LD_PRELOAD=framebuffer.preload)
        host = launch(Host, args, **kw)
        host.read = host.wait_for("PORNIT") + 1
        return host

    return start


def ended(host):
    status = host.end()
    assert host.lines[-1] == "OPRIT"
    return status


@pytest.mark.armhf
def test_answers_and_refusals(browser, tmp_path):
    host = browser(SMALL + [page(tmp_path, "a.html", "rgb(10,20,30)")])
    cases = [
        ("", ["EROARE comanda"]),
        (" adresa?", ["EROARE comanda"]),
        ("URL http://a/", ["EROARE comanda"]),
        ("nimic", ["EROARE comanda"]),
        ("url", ["EROARE comanda"]),
        ("url ", ["EROARE comanda"]),
        ("captura", ["EROARE comanda"]),
        ("tasta", ["EROARE comanda"]),
        ("dialog", ["EROARE comanda"]),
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
        assert host.ask(line) == wanted, line
    assert ended(host) == 0


def test_bad_lines_cost_only_themselves(browser, tmp_path):
    host = browser(SMALL + [page(tmp_path, "a.html", "rgb(10,20,30)")])
    longest = "text " + "a" * (384 * 1024 - 5)
    assert host.ask(b"adresa? \xff\xfe") == ["EROARE comanda"]
    assert host.ask(b"adresa?\x00") == ["EROARE comanda"]
    assert host.ask(longest.encode()) == []
    assert host.ask((longest + "\r").encode()) == []
    assert host.ask((longest + "a").encode()) == ["EROARE comanda"]
    assert host.ask(("text " + "b" * 1000000).encode()) == ["EROARE comanda"]
    # Carriage returns and trailing blanks end a line; a batch written at
    # once is carried out whole, in order.
    host.send(b"marire 1.5\r\nmarire 2  \t\nchenar 0 alb dreptunghi normal oprit\r\n")
    assert host.ask("marire-pas 1") == ["MARIRE 150", "MARIRE 200",
                                        "CHENAR 0 alb dreptunghi normal oprit", "MARIRE 100"]

    # After the bad lines the browser idles: nothing spins on standard input.
    def cpu_seconds():
        fields = open("/proc/%d/stat" % host.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    before = cpu_seconds()
    time.sleep(2)
    assert cpu_seconds() - before < 0.5
    assert ended(host) == 0


def test_command_lines_leave_no_copy_in_memory(browser, tmp_path):
    host = browser(SMALL + [page(tmp_path, "a.html", "rgb(10,20,30)")])
    # Markers built here, so that only standard input carries them over.
    secrets = ["zyn" + "SECRET%d-" % i + "q7x" * 4 for i in range(3)]
    assert host.ask("nimic " + secrets[0]) == ["EROARE comanda"]
    assert host.ask("text64 " + b64(secrets[1])) == []
    assert host.ask(b"valoare64 " + b64(secrets[2]).encode() + b"\r") == []
    # The decoded texts go on into the page, through the engine's own copies,
    # which the browser cannot wipe: the lines are looked for.
    hidden = [secrets[0].encode()] + [b64(s).encode() for s in secrets[1:]]
    found = []
    with open("/proc/%d/maps" % host.pid) as maps, \
            open("/proc/%d/mem" % host.pid, "rb", 0) as mem:
        for entry in maps:
            span, perms = entry.split()[:2]
            start, end = (int(v, 16) for v in span.split("-"))
            if not perms.startswith("rw") or end - start > 1 << 30:
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            found += [s for s in hidden if s in data]
    assert found == []
    assert ended(host) == 0


def test_exit_and_end_of_input(browser, tmp_path):
    address = page(tmp_path, "a.html", "rgb(10,20,30)")
    host = browser(SMALL + [address])
    shot = tmp_path / "nu.ppm"
    # Lines after "iesire" are not carried out.
    host.send("iesire\ncaptura %s\nmarire 2\n" % shot)
    assert host.finish() == 0
    assert host.lines[-1] == "OPRIT"
    assert not [l for l in host.lines if l.startswith(("MARIRE", "CAPTURA", "EROARE"))]
    assert not shot.exists()

    host = browser(SMALL + [address])
    assert ended(host) == 0

    # No host at all: standard input at its end from the start.
    host = browser(SMALL + [address], stdin=subprocess.DEVNULL)
    assert host.finish() == 0
    assert host.lines[-1] == "OPRIT"


def test_loads_history_and_reload(browser, tmp_path):
    shot = tmp_path / "s.ppm"
    host = browser(SMALL + [page(tmp_path, "start.html", "rgb(255,0,0)")])
    host.wait_for_pixel(shot, 5, 5, RED)
    assert host.address.startswith("file://") and host.address.endswith("/start.html")

    second = page(tmp_path, "two words.html", "rgb(0,0,255)", "Pagina doi")
    assert host.ask("url " + second) == []
    host.wait_for_pixel(shot, 5, 5, BLUE)
    assert host.address.endswith("/two%20words.html")
    favourite = host.ask("favorit?")
    assert len(favourite) == 1 and favourite[0].startswith("FAVORIT ")
    address64, title64 = favourite[0].split(" ")[1:]
    assert unb64(address64) == host.address and unb64(title64) == "Pagina doi"

    assert host.ask("inapoi") == []
    host.wait_for_pixel(shot, 5, 5, RED)
    assert host.address.endswith("/start.html")
    assert host.ask("inainte") == []
    host.wait_for_pixel(shot, 5, 5, BLUE)

    # A reload reads the page again.
    changing = page(tmp_path, "c.html", "rgb(255,0,0)")
    assert host.ask("url " + changing) == []
    host.wait_for_pixel(shot, 5, 5, RED)
    page(tmp_path, "c.html", "rgb(0,0,255)")
    time.sleep(0.5)
    assert host.shot(shot).rgb(5, 5) == RED
    assert host.ask("reincarca") == []
    host.wait_for_pixel(shot, 5, 5, BLUE)
    assert ended(host) == 0


@pytest.mark.armhf
def test_screenshots_of_the_canvas(browser, tmp_path):
    host = browser(SMALL + [page(tmp_path, "p.html", "rgb(10,20,30)",
                                 body=box("rgb(200,100,50)", 10, 20, 30, 40))])
    # Before the first frame there is no screen to write.
    early = tmp_path / "early.ppm"
    assert host.ask("captura %s" % early) == ["EROARE captura"]
    assert not early.exists()

    inside, page_colour = argb(255, 200, 100, 50), argb(255, 10, 20, 30)
    ppm = host.wait_for_picture(tmp_path / "a.ppm", {
        (25, 15): inside, (0, 0): page_colour, (25, 9): page_colour, (59, 39): inside,
        (60, 40): page_colour}, "the box on the page")
    assert (ppm.kind, ppm.width, ppm.height) == ("ppm", 320, 240)

    # The suffix decides, exactly: ".pam" gives PAM with alpha, anything else PPM.
    for name, kind in [("b.pam", "pam"), ("b.PAM", "ppm"), (".pam", "pam")]:
        picture = host.shot(tmp_path / name)
        assert (picture.kind, picture.width, picture.height) == (kind, 320, 240)
        assert (picture.words() == ppm.words()).all()

    # Written over an existing file whole; refused through a link or into a
    # missing folder, leaving what is there.
    assert host.shot(tmp_path / "a.ppm").data == ppm.data
    target = tmp_path / "target"
    target.write_text("pastrat")
    (tmp_path / "link.ppm").symlink_to(target)
    assert host.ask("captura %s" % (tmp_path / "link.ppm")) == ["EROARE captura"]
    assert target.read_text() == "pastrat"
    assert host.ask("captura %s" % (tmp_path / "nu" / "x.ppm")) == ["EROARE captura"]
    assert ended(host) == 0


def drawable(device, x, y, width, height):
    """The device's visible pixels at (x, y) of its memory, as ARGB words."""
    return device.page(yoffset=y, xoffset=x, width=width, height=height)


@pytest.mark.armhf
def test_screenshots_of_the_framebuffer(browser, tmp_path):
    # Margins and the second of two pages: the picture is the drawable area
    # of the page that is visible now.
    device = fb.Framebuffer(tmp_path, xres=400, yres=300, yres_virtual=600, yoffset=300)
    host = browser(SMALL + ["--margine-x", "40", "--margine-y", "30",
                            page(tmp_path, "p.html", "rgb(0,0,255)",
                                 body=box("rgb(255,0,0)", 0, 0, 10, 10))],
                   framebuffer=device)
    # The device is a screen from the start: it is written as it stands.
    early = host.shot(tmp_path / "early.pam")
    assert (early.width, early.height) == (320, 240)
    assert (early.words() == fb.FILL_WORD).all()

    picture = host.wait_for_picture(tmp_path / "a.pam", {
        (239, 319): argb(255, *BLUE), (5, 5): argb(255, *RED)}, "the page")
    assert (picture.words() == drawable(device, 40, 330, 320, 240)).all()

    # Panned back to the first page, which the browser never drew on.
    device.pan(0, 0)
    assert (host.shot(tmp_path / "b.ppm").words() == fb.FILL_WORD | 0xff000000).all()
    assert ended(host) == 0


@pytest.mark.armhf
def test_enlarged_screenshot(browser, tmp_path):
    device = fb.Framebuffer(tmp_path, xres=480, yres=360)
    host = browser(SMALL + ["--scara", "1.5", "--marire-la-copiere",
                            page(tmp_path, "p.html", "rgb(0,0,255)",
                                 body=box("rgb(255,0,0)", 0, 0, 10, 10))],
                   framebuffer=device)
    picture = host.wait_for_picture(tmp_path / "a.ppm", {
        (359, 479): argb(255, *BLUE), (14, 14): argb(255, *RED), (15, 15): argb(255, *BLUE)},
        "the enlarged page")
    assert (picture.width, picture.height) == (480, 360)
    assert (picture.words() == drawable(device, 0, 0, 480, 360) | 0xff000000).all()
    assert ended(host) == 0


def test_hbbtv_screenshot_keeps_straight_alpha(browser, tmp_path):
    device = fb.Framebuffer(tmp_path, xres=320, yres=240)
    host = browser(SMALL + ["--hbbtv", "--hbbtv-js", str(tmp_path / "lipsa.js"),
                            page(tmp_path, "h.html", "transparent",
                                 body=box("rgba(0,0,255,0.5)", 0, 0, 20, 20)
                                 + box("rgb(255,0,0)", 20, 0, 20, 20))],
                   framebuffer=device)
    # Half-transparent blue as 0, 0, 255 of alpha 128.
    host.wait_for_picture(tmp_path / "h.pam", {
        (5, 25): argb(255, *RED), (5, 5): argb(128, 0, 0, 255), (100, 100): 0},
        "the page with straight alpha")
    assert ended(host) == 0


def test_shown_and_hidden_on_the_framebuffer(browser, tmp_path):
    device = fb.Framebuffer(tmp_path, xres=320, yres=240)
    host = browser(SMALL + ["--ascuns", page(tmp_path, "r.html", "rgb(255,0,0)", "rosu")],
                   framebuffer=device)
    host.wait_for_title("rosu")
    time.sleep(1)
    # Started hidden: the page is drawn, but not on the device.
    assert (device.page(width=320, height=240) == fb.FILL_WORD).all()
    assert host.ask("arata") == ["ARATAT"]
    assert device.pixel(5, 5) == (0, 0, 255, 255)  # blue, green, red, alpha

    assert host.ask("ascunde") == ["ASCUNS"]
    assert host.ask("url " + page(tmp_path, "b.html", "rgb(0,0,255)", "albastru")) == []
    host.wait_for_title("albastru")
    time.sleep(2)
    # Hidden: the last picture stays, and a screenshot shows the device.
    assert device.pixel(5, 5) == (0, 0, 255, 255)
    assert host.shot(tmp_path / "h.ppm").rgb(5, 5) == RED
    # Shown again: the page drawn meanwhile is there at once.
    assert host.ask("arata") == ["ARATAT"]
    assert device.pixel(5, 5) == (255, 0, 0, 255)
    assert host.ask("arata") == ["ARATAT"]
    assert ended(host) == 0


def test_hiding_in_hbbtv_mode_clears_the_screen(browser, tmp_path):
    device = fb.Framebuffer(tmp_path, xres=320, yres=240)
    host = browser(SMALL + ["--hbbtv", page(tmp_path, "r.html", "rgb(255,0,0)")],
                   framebuffer=device)
    host.wait_for_pixel(tmp_path / "a.ppm", 5, 5, RED)
    assert host.ask("ascunde") == ["ASCUNS"]
    assert (device.page(width=320, height=240) == 0).all()
    assert host.ask("arata") == ["ARATAT"]
    assert device.pixel(5, 5) == (0, 0, 255, 255)
    assert ended(host) == 0


def test_visibility_in_hbbtv_mode(browser, tmp_path):
    # The page shows what it is told of its visibility in its title.
    script = ("<script>document.addEventListener('visibilitychange',function(){"
              "document.title=document.visibilityState;});</script>")
    host = browser(SMALL + ["--hbbtv", "--hbbtv-js", str(tmp_path / "lipsa.js"),
                            page(tmp_path, "h.html", "rgb(255,0,0)", "pornit", body=script)])
    host.wait_for_pixel(tmp_path / "h.pam", 5, 5, RED)
    assert host.ask("vizibil 0") == ["VIZIBIL 0"]
    host.wait_for_title("hidden")
    assert host.ask("vizibil 7") == ["VIZIBIL 1"]
    host.wait_for_title("visible")
    assert host.ask("vizibil") == ["EROARE comanda"]
    assert host.ask("vizibil nu") == ["VIZIBIL 0"]
    host.wait_for_title("hidden")
    assert host.ask("hbbtv-ev e30=") == ["EROARE comanda"]
    assert ended(host) == 0


# Text, boxes and the focus border: what the engine draws and the browser
# copies and draws over it. (The engine's own anti-aliasing of rounded
# corners differs by one in a few edge pixels between processors.)
ONE_PICTURE = (box("rgb(255,0,0)", 300, 220, 20, 20) + box("rgb(0,160,80)", 20, 60, 120, 60) +
               '<p style="position:absolute;left:8px;top:4px;margin:0;font:18px sans-serif;'
               'color:#fff">Zyn 32 &mdash; tasta</p>'
               '<div tabindex="0" autofocus style="position:absolute;left:180px;top:70px;'
               'width:80px;height:40px;background:#ccc;outline:none"></div>')


@pytest.mark.armhf
@pytest.mark.skipif(os.path.realpath(zynsim.HOST_BUILD) == os.path.realpath(zynsim.BUILD),
                    reason="compares a tree built for another processor with this machine's")
def test_screenshot_equals_the_build_for_this_machine(browser, tmp_path):
    address = page(tmp_path, "p.html", "rgb(10,20,30)", body=ONE_PICTURE)
    border = ["--chenar", "--chenar-puls", "oprit"]
    pictures = []
    for program in (navhost.NAVIGATOR, zynsim.host_program("navigator", "zyn-navigator")):
        host = browser(SMALL + border + [address], program=program)
        # The last box and the border drawn: the page is complete.
        pictures.append(host.wait_for_picture(tmp_path / "a.pam", {
            (230, 310): argb(255, 255, 0, 0), (90, 174): argb(255, 16, 16, 16)},
            "the page with its border"))
        assert ended(host) == 0
    ours, theirs = (picture.words() for picture in pictures)
    differ = numpy.argwhere(ours != theirs)
    assert len(differ) == 0, "%d pixels differ, the first at (y, x) %s: %#x here, %#x there" % (
        len(differ), tuple(differ[0]), ours[tuple(differ[0])], theirs[tuple(differ[0])])
