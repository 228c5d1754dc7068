"""What the browser draws over real pages on the framebuffer stand-in: the
focus border following the focused element (moved by the page and by page
script, scrolled, zoomed, in frames and shadow trees), its shapes, automatic
colour and pulse, the volume display, labels and the pointer arrow, and the
page pixels that come back when an overlay goes."""

import sys
import time

import numpy
import pytest

import navhost
from test_host_commands import read_picture
from zynsim import fb
from zynsim.fb import argb

YELLOW, DARK_BLUE, GREEN = argb(255, 255, 190, 40), argb(255, 30, 60, 155), argb(255, 60, 220, 80)
DARK_OUTLINE, LIGHT_OUTLINE = argb(255, 16, 16, 16), argb(255, 240, 240, 240)
FRAME, INSIDE, TRACK, CROSS = (argb(255, 245, 184, 61), argb(255, 28, 38, 56),
                               argb(255, 74, 84, 104), argb(255, 235, 40, 40))
BACKGROUND, ELEMENT = argb(255, 0x10, 0x20, 0x30), argb(255, 0x80, 0x60, 0x40)
STEADY = ["--chenar", "--chenar-puls", "oprit"]

# Once loaded, frames included, the page runs what the test puts at /cmd (a
# number, a newline, a script), once for each new number, and reports the
# script's value.
DRIVER = """<script>
var commandsDone = 0;
function poll() {
  fetch('/cmd', {cache: 'no-store'}).then(function (r) { return r.text(); }).then(function (t) {
    var i = t.indexOf('\\n'), n = +t.slice(0, i);
    if (!(n > commandsDone)) return;
    commandsDone = n;
    var value;
    try { value = eval(t.slice(i + 1)); } catch (e) { value = 'error ' + e; }
    if (value === undefined) value = null;
    return fetch('/raport', {method: 'POST', body: JSON.stringify(value)});
  }).catch(function () {}).then(function () { setTimeout(poll, 50); });
}
window.addEventListener('load', poll);
</script>"""

STYLE = """<style>
html, body { margin: 0; overflow: hidden; background: #102030; }
.f { position: absolute; background: #806040; outline: none; border: 0; padding: 0;
     -webkit-appearance: none; appearance: none; }
</style>"""


def element(tag, ident, x, y, w, h, extra=""):
    return ('<%s class="f" id="%s" tabindex="0" %s style="left:%dpx;top:%dpx;width:%dpx;'
            'height:%dpx"></%s>' % (tag, ident, extra, x, y, w, h, tag))


def page(body, style=STYLE, driver=DRIVER):
    return "<!doctype html><html><head>%s</head><body>%s%s</body></html>" % (style, body, driver)


class Run:
    """One browser on the framebuffer stand-in, showing pages of its own
    server, driven through /cmd."""

    def __init__(self, tmp_path, server, body, args=(), xres=1280, yres=720,
                 program="zyn-navigator", wrapper=(), host="127.0.0.1", path="/", sub_pages=()):
        self.server = server
        self.commands = 0
        server.page("/cmd", "0\n")
        for sub_path, html in sub_pages:
            server.page(sub_path, html)
        server.page(path, body)
        url = "http://%s:%d%s" % (host, server.httpd.server_address[1], path)
        self.device = fb.Framebuffer(tmp_path, xres=xres, yres=yres)
        env = dict(self.device.env, LD_PRELOAD=self.device.preload)
        self.browser = navhost.start(["--fb", self.device.device, "--cpu"] + list(args) + [url],
                                     env=env, wrapper=wrapper,
                                     program=navhost.zynsim.program("navigator", program))
        self.line_length = self.device.line_length
        self.script("0")  # loaded

    def script(self, text, timeout=30):
        """Runs a script in the page, returns its value."""
        self.commands += 1
        self.server.page("/cmd", "%d\n%s" % (self.commands, text))
        return self.server.report(timeout)

    def send(self, line, answer=None, timeout=30):
        """Sends a command line, waits for its answer if one is given;
        returns the number of host lines before it."""
        seen = self.browser.command(line)
        if answer:
            self.browser.wait_for(answer, timeout, after=seen)
        return seen

    def screen(self):
        return self.device.page()

    def word(self, x, y):
        with open(self.device.memory, "rb") as memory:
            memory.seek(y * self.line_length + x * 4)
            return int.from_bytes(memory.read(4), "little")

    def wait(self, expected, what, timeout=30):
        """Waits for a reading of the screen that meets every expectation
        (navhost.wait_for_picture; a check alone stands for one) and returns
        that reading: what the test asserts of the screen is all checked in
        one, never in a later reading that may fall between the page copy
        and the overlays drawn over it."""
        if callable(expected):
            expected = {what: expected}
        return navhost.wait_for_picture(self.screen, expected, what, timeout, self.browser)

    def end(self):
        assert self.browser.end() == 0, self.browser.errors[-10:]


def frame_points(rect, thickness=3, one=1):
    """Pixels across the four sides of a rectangular border around the
    element rectangle (x, y, w, h), middle of each side: (x, y) -> "L" for
    outline, "K" for colour, "P" for the page pixel left clear."""
    x, y, w, h = rect
    band = thickness + 2
    mid_x, mid_y = x + w // 2, y + h // 2
    points = {}
    sides = [lambda d: (x - one - band + d, mid_y), lambda d: (x + w + one + band - 1 - d, mid_y),
             lambda d: (mid_x, y - one - band + d), lambda d: (mid_x, y + h + one + band - 1 - d)]
    for at in sides:
        points[at(0)] = "L"
        for d in range(1, thickness + 1):
            points[at(d)] = "K"
        points[at(thickness + 1)] = "L"
        for d in range(thickness + 2, thickness + 2 + one):
            points[at(d)] = "P"
    return points


def shows_frame(rect, colour, outline, page_colour=BACKGROUND, **kw):
    points = frame_points(rect, **kw)
    expected = {"L": outline, "K": colour, "P": page_colour}

    def check(screen):
        return all(screen[y, x] == expected[kind] for (x, y), kind in points.items()
                   if expected[kind] is not None)
    return check


def ring_is(screen, rect, colour, pad=12):
    """Everything around the element rectangle, pad pixels out, is colour."""
    x, y, w, h = rect
    area = screen[y - pad:y + h + pad, x - pad:x + w + pad].copy()
    area[pad:pad + h, pad:pad + w] = colour
    return bool((area == colour).all())


@pytest.fixture
def server():
    with navhost.PageServer() as server:
        yield server


@pytest.mark.armhf
def test_border_follows_focus_and_scrolling(tmp_path, server):
    body = page(element("button", "a", 100, 100, 200, 50, "autofocus") +
                element("div", "b", 500, 300, 120, 80) +
                element("div", "c", 300, 1500, 100, 40) +
                '<div style="height:3000px"></div>')
    run = Run(tmp_path, server, body, STEADY)
    # Focused by the page itself as it loads.
    run.wait(shows_frame((100, 100, 200, 50), YELLOW, DARK_OUTLINE), "the border around a")
    # Moved by page script: the old border's pixels are the page's again.
    run.script("document.getElementById('b').focus()")
    run.wait({"the border around b": shows_frame((500, 300, 120, 80), YELLOW, DARK_OUTLINE),
              "the page around a": lambda s: ring_is(s, (100, 100, 200, 50), BACKGROUND),
              numpy.s_[100:150, 100:300]: ELEMENT}, "the border moved from a to b")
    # Scrolling moves the element and the border with it (the border may
    # move a frame before the page does).
    run.script("window.scrollBy(0, 100)")
    run.wait(lambda s: shows_frame((500, 200, 120, 80), YELLOW, DARK_OUTLINE)(s) and
             (s[200:280, 500:620] == ELEMENT).all() and (s[294:386, 494:626] == BACKGROUND).all(),
             "the border and the page after scrolling")
    # Focus that scrolls the page: the border where the page shows it.
    rect = run.script("var c = document.getElementById('c'); c.focus();"
                      "c.scrollIntoView({block: 'center'});"
                      "var r = c.getBoundingClientRect(); [r.left, r.top, r.width, r.height]")
    run.wait(shows_frame(tuple(int(v) for v in rect), YELLOW, DARK_OUTLINE),
             "the border around c, scrolled into view")
    # Nothing focused: no border.
    run.script("document.activeElement.blur()")
    run.wait(lambda s: ring_is(s, tuple(int(v) for v in rect), BACKGROUND),
             "the border gone")
    run.end()


def test_border_after_zoom_and_setting_changes(tmp_path, server):
    body = page(element("div", "b", 250, 150, 120, 80))
    run = Run(tmp_path, server, body, STEADY)
    run.script("document.getElementById('b').focus()")
    run.wait(shows_frame((250, 150, 120, 80), YELLOW, DARK_OUTLINE), "the border around b")
    # The zoom asks the tracker to measure again.
    run.send("marire 2", "MARIRE 200")
    left, top, width, height, inner = run.script(
        "var r = document.getElementById('b').getBoundingClientRect();"
        "[r.left, r.top, r.width, r.height, innerWidth]")
    k = 1280 / inner
    assert k == 2
    zoomed = (int(left * k), int(top * k), int(width * k), int(height * k))
    run.wait(shows_frame(zoomed, YELLOW, DARK_OUTLINE), "the border around the zoomed b")
    run.send("marire 1", "MARIRE 100")
    run.wait(shows_frame((250, 150, 120, 80), YELLOW, DARK_OUTLINE), "the border at zoom 1")

    # "chenar" changes: thick green rounded frame, outline dark on green.
    run.send("chenar 1 verde rotunjit gros oprit", "CHENAR 1 verde rotunjit gros oprit")
    run.wait({"the thick green border": shows_frame((250, 150, 120, 80), GREEN, DARK_OUTLINE,
                                                    thickness=4),
              (143, 243): BACKGROUND},  # the page outside the rounded corner
             "the thick green rounded border")
    run.send("chenar 1 alb subliniere subtire oprit", "CHENAR 1 alb subliniere subtire oprit")
    # Thin underline: outline, 2 white rows, outline, starting one pixel below.
    run.wait({(231, 300): DARK_OUTLINE, numpy.s_[232:234, 300]: argb(255, 255, 255, 255),
              (234, 300): DARK_OUTLINE, (230, 300): BACKGROUND, (150 - 6, 300): BACKGROUND},
             "the underline")
    run.send("chenar 1 rosu fundal normal oprit", "CHENAR 1 rosu fundal normal oprit")
    # Tint of alpha 96 over the element and one pixel around it.
    tint = lambda under: argb(255, *[(c * 96 + u * 159 + 127) // 255 for c, u in
                                     zip((235, 40, 40), under)])
    run.wait(lambda s: s[190, 300] == tint((0x80, 0x60, 0x40)) and
             s[149, 300] == tint((0x10, 0x20, 0x30)) and s[148, 300] == BACKGROUND,
             "the tint")
    run.send("chenar 0 rosu fundal normal oprit", "CHENAR 0 rosu fundal normal oprit")
    run.wait(lambda s: (s[140:240, 240:380][s[140:240, 240:380] != ELEMENT] == BACKGROUND).all()
             and (s[150:230, 250:370] == ELEMENT).all(), "the page without border")
    run.end()


FRAME_INNER = page(element("div", "e", 10, 20, 80, 30) +
                   '<iframe id="g" src="/inner2" style="position:absolute;left:100px;top:120px;'
                   'width:200px;height:100px;border:3px solid #000;padding:0"></iframe>',
                   driver="")
FRAME_INNER2 = page(element("div", "e2", 30, 40, 50, 20), driver="")


def test_border_in_frames_and_shadow_trees(tmp_path, server):
    body = page('<iframe id="fr" src="/inner" style="position:absolute;left:200px;top:150px;'
                'width:400px;height:300px;border:7px solid #000;padding:11px;'
                'background:#102030"></iframe>'
                '<div id="h1" style="position:absolute;left:700px;top:100px;width:300px;'
                'height:100px;outline:none"></div>'
                '<div id="h2" style="position:absolute;left:700px;top:400px;width:300px;'
                'height:100px;outline:none"></div>'
                "<script>"
                "function shadow(host, delegates) {"
                "  var root = document.getElementById(host).attachShadow("
                "    {mode: 'open', delegatesFocus: delegates});"
                "  root.innerHTML = '<button id=in style=\"position:absolute;left:20px;top:30px;"
                "width:60px;height:25px;padding:0;background:#806040;border:0;outline:none\">"
                "</button>';"
                "}"
                "shadow('h1', false); shadow('h2', true);"
                "</script>")
    run = Run(tmp_path, server, body, STEADY,
              sub_pages=[("/inner", FRAME_INNER), ("/inner2", FRAME_INNER2)])
    # In a frame: its border, its padding and its place on the page count.
    run.script("document.getElementById('fr').contentDocument.getElementById('e').focus()")
    run.wait(shows_frame((200 + 7 + 11 + 10, 150 + 7 + 11 + 20, 80, 30), YELLOW, DARK_OUTLINE),
             "the border in the frame")
    # Two frames deep.
    run.script("document.getElementById('fr').contentDocument.getElementById('g')"
               ".contentDocument.getElementById('e2').focus()")
    run.wait(shows_frame((218 + 100 + 3 + 30, 168 + 120 + 3 + 40, 50, 20), YELLOW, DARK_OUTLINE),
             "the border two frames deep")
    # Inside a shadow tree: the inner element.
    run.script("document.getElementById('h1').shadowRoot.getElementById('in').focus()")
    run.wait(shows_frame((720, 130, 60, 25), YELLOW, DARK_OUTLINE, page_colour=BACKGROUND),
             "the border in the shadow tree")
    # An arrow key hands the focus back to the tree's host.
    state = run.script("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowDown'}));"
                       "var a = document.activeElement;"
                       "[a.id, a.getAttribute('tabindex'), a.shadowRoot.activeElement]")
    assert state == ["h1", "-1", None]
    run.wait(shows_frame((700, 100, 300, 100), YELLOW, DARK_OUTLINE), "the border around the host")
    # A tree that delegates focus: the inner element loses it.
    run.script("document.getElementById('h2').shadowRoot.getElementById('in').focus()")
    run.wait(shows_frame((720, 430, 60, 25), YELLOW, DARK_OUTLINE), "the border in the second tree")
    state = run.script("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft'}));"
                       "[document.activeElement === document.body,"
                       " document.getElementById('h2').hasAttribute('tabindex')]")
    assert state == [True, False]
    run.wait(lambda s: ring_is(s, (720, 430, 60, 25), BACKGROUND), "no border")
    run.end()


def test_automatic_colour_follows_the_background(tmp_path, server):
    body = page('<div style="position:absolute;left:0;top:0;width:640px;height:720px;'
                'background:#f0f0f0"></div>' +
                element("div", "light", 200, 300, 100, 50) +
                element("div", "dark", 900, 300, 100, 50))
    run = Run(tmp_path, server, body, STEADY + ["--chenar-culoare", "auto"])
    run.script("document.getElementById('light').focus()")
    run.wait(shows_frame((200, 300, 100, 50), DARK_BLUE, LIGHT_OUTLINE,
                         page_colour=argb(255, 240, 240, 240)), "the dark blue border")
    run.script("document.getElementById('dark').focus()")
    run.wait({"the yellow border": shows_frame((900, 300, 100, 50), YELLOW, DARK_OUTLINE),
              "the page around light": lambda s: ring_is(s, (200, 300, 100, 50),
                                                         argb(255, 240, 240, 240))},
             "the border moved to dark")
    run.end()


def test_pulse_shades(tmp_path, server):
    body = page(element("button", "a", 100, 100, 200, 50, "autofocus"))
    run = Run(tmp_path, server, body, ["--chenar", "--chenar-puls", "rapid"])
    run.wait(lambda s: s[125, 94] == DARK_OUTLINE, "the border")
    time.sleep(1)  # the page settled: no more restoring passes
    seen = set()
    shades = {argb(255, 255, 190, 40), argb(255, 204, 152, 32), argb(255, 153, 114, 24)}
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not shades <= seen:
        seen.add(run.word(96, 125))
        time.sleep(0.02)
    # Factors 1.0, 0.8 and 0.6 of the yellow, ten steps a second. (A reading
    # may fall between a frame's copy of the page and the border drawn
    # again over it, and see the page's own pixel there.)
    other_shades = {argb(255, int(255 * f + 0.5), int(190 * f + 0.5), int(40 * f + 0.5))
                    for f in (0.5, 0.7, 0.9)}
    assert shades <= seen and not (seen & other_shades) and len(seen - shades) <= 1
    # The outline is not pulsed: it stays dark while the colour is dimmed.
    run.wait({(125, 94): DARK_OUTLINE, (125, 98): DARK_OUTLINE,
              "a dimmed shade": lambda s: s[125, 96] in shades - {YELLOW}},
             "the outline beside a dimmed shade", 10)
    run.end()


def volume_box(screen, x, y):
    """Width and height of the volume display's frame from its top-left."""
    width = 0
    while screen[y, x + width] == FRAME:
        width += 1
    height = 0
    while screen[y + height, x] == FRAME:
        height += 1
    return width, height


def test_volume_display(tmp_path, server):
    run = Run(tmp_path, server, page(""))
    run.wait(lambda s: s[700, 1000] == BACKGROUND, "the page")
    # Muted: no waves, a red cross, an empty bar; 315 wide with DejaVu Sans
    # Bold, 40 from the right, 30 from the top.
    sent = time.monotonic()
    run.send("volum 50 1 3000", "VOLUM 0 1")
    x, y = 1280 - 315 - 40, 30
    run.wait({(y, x - 1): BACKGROUND, (y - 1, x): BACKGROUND,
              "a frame of 315 x 40": lambda s: volume_box(s, x, y) == (315, 40),
              (y + 2, x + 2): INSIDE,
              (y + 11, x + 10): argb(255, 255, 255, 255),  # speaker
              (y + 14, x + 31): CROSS,
              (y + 8, x + 37): INSIDE,  # no wave
              numpy.s_[y + 17:y + 23, x + 53:x + 253]: TRACK}, "the volume display")
    run.wait(lambda s: (s[y:y + 40, x:x + 315] == BACKGROUND).all(), "the display gone", 15)
    assert time.monotonic() - sent >= 3.0
    # Level above 100: the full bar, shown for 500 ms.
    run.send("volum 150 0 100", "VOLUM 100 0")
    run.wait({(y, x): FRAME, numpy.s_[y + 17:y + 23, x + 53:x + 253]: FRAME,
              (y + 8, x + 37): argb(255, 255, 255, 255)}, "the full display")
    run.wait(lambda s: (s[y:y + 40, x:x + 315] == BACKGROUND).all(), "the display gone", 15)
    # The screenshot holds what the framebuffer shows, overlays included.
    # (The screenshot is taken between frames, never between the page and
    # the overlays drawn over it; a reading of the screen may be.)
    run.send("volum 20 0 60000", "VOLUM 20 0")
    capture = str(tmp_path / "captura.pam")
    run.send("captura %s" % capture, "CAPTURA scrisa")
    words = read_picture(capture).words()
    assert volume_box(words, x, y) == (315, 40)
    run.wait({numpy.s_[y:y + 40, x:x + 315]: words[y:y + 40, x:x + 315]},
             "the display as the screenshot holds it")
    run.end()


STRIPES = ("<style>html,body{margin:0;overflow:hidden;background:repeating-linear-gradient("
           "90deg,#ff0000 0 3px,#00ff00 3px 5px,#0000ff 5px 11px)}</style>")


def test_overlays_leave_nothing_behind_when_enlarging(tmp_path, server):
    body = page(element("div", "a", 880, 200, 200, 50), STRIPES + STYLE.replace(
        "background: #102030;", ""))
    run = Run(tmp_path, server, body, ["--scara", "1.5", "--marire-la-copiere", "--chenar",
                                       "--chenar-puls", "oprit"], xres=1920, yres=1080)
    run.browser.wait_for("MARIRE-LA-COPIERE 1.5")
    run.wait(lambda s: s[330, 1400] == ELEMENT, "the enlarged page")
    run.script("0")  # the page runs scripts: it has loaded
    time.sleep(0.5)
    clean = run.screen()
    # The border 4 device pixels of colour (device_px(2.5)), 2 clear of
    # 1.5 times the box.
    run.script("document.getElementById('a').focus()")
    run.wait(shows_frame((1320, 300, 300, 75), YELLOW, DARK_OUTLINE, thickness=4, one=2,
                         page_colour=None), "the border")
    # The volume display at scale 1.5: 60 high, 60 from the right, 45 from
    # the top.
    run.send("volum 70 0 2000", "VOLUM 70 0")
    screen = run.wait(lambda s: s[45, 1919 - 60] == FRAME and s[104, 1919 - 60] == FRAME
                      and s[105, 1919 - 60] != FRAME, "the volume display")
    run.script("document.activeElement.blur()")
    run.wait(lambda s: (s == clean).all(), "the clean page again", 15)
    run.end()


def test_nothing_drawn_while_hidden_or_in_hbbtv_mode(tmp_path, server):
    body = page(element("button", "a", 100, 100, 200, 50, "autofocus"))
    run = Run(tmp_path, server, body, STEADY + ["--ascuns"])
    run.script("document.getElementById('a').focus()")
    run.send("volum 50 0 60000", "VOLUM 50 0")
    time.sleep(1)
    assert (run.screen() == fb.FILL_WORD).all()
    # Shown: page, border and volume display in one go.
    run.send("arata", "ARATAT")
    run.wait(lambda s: shows_frame((100, 100, 200, 50), YELLOW, DARK_OUTLINE)(s) and
             s[30, 1280 - 315 - 40] == FRAME, "the overlays after arata")
    run.end()

    (tmp_path / "hbbtv").mkdir()
    hbbtv = Run(tmp_path / "hbbtv", server, body, STEADY + ["--hbbtv"])
    hbbtv.script("document.getElementById('a').focus()")
    hbbtv.send("volum 50 0 60000", "VOLUM 50 0")
    time.sleep(1)
    screen = hbbtv.screen()
    assert FRAME not in screen and YELLOW not in screen and DARK_OUTLINE not in screen
    hbbtv.end()


HIDE_FILE = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
MS_BIND = 0x1000
if libc.mount(b"/dev/null", sys.argv[1].encode(), None, MS_BIND, None) != 0:
    raise OSError(ctypes.get_errno(), "bind over " + sys.argv[1])
os.execv(sys.argv[2], sys.argv[2:])
"""
# The system's bold font made unreadable, in a mount namespace of its own.
NO_BOLD_FONT = ("unshare", "-m", "--propagation", "private", sys.executable, "-c", HIDE_FILE,
                "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")


@pytest.mark.parametrize("args, wrapper, width, warning", [
    # Without a font the display has no number: 263 wide.
    ([], NO_BOLD_FONT, 263, "AVERTISMENT fara-font"),
    # A monospaced font of 12-pixel digits from option font.
    (["--font", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"], (), 263 + 36 + 10,
     None),
    # A font that cannot be opened: the system's.
    (["--font", "/nonexistent.ttf"], (), 315, None),
])
def test_volume_display_fonts(tmp_path, server, args, wrapper, width, warning):
    run = Run(tmp_path, server, page(""), args, wrapper=wrapper)
    run.wait(lambda s: s[700, 1000] == BACKGROUND, "the page")
    x = 1280 - width - 40
    for level in (30, 60):
        run.send("volum %d 0 60000" % level, "VOLUM %d 0" % level)
        run.wait({(30, x - 1): BACKGROUND,
                  "a frame of %d x 40" % width: lambda s: volume_box(s, x, 30) == (width, 40)},
                 "the volume display %d wide" % width)
    run.end()
    warnings = [line for line in run.browser.lines if line.startswith("AVERTISMENT fara-")]
    assert warnings == ([warning] if warning else [])


@pytest.mark.armhf
def test_label_for_a_focused_field(tmp_path, server):
    body = page('<input id="i" style="position:absolute;left:100px;top:100px">')
    run = Run(tmp_path, server, body, ["--text", "scrie=" + navhost.b64("Scrie cu telecomanda")])
    run.wait(lambda s: s[720 - 24 - 37, 640] == BACKGROUND, "the page")
    run.script("document.getElementById('i').focus()")
    run.browser.wait_for("CAMP text", 10)
    # Centred at the bottom, 24 above the edge, 36 high at 20 pixels.
    top = 720 - 24 - 36

    def ends(s):
        columns = numpy.nonzero(s[top, :] == FRAME)[0]
        return (columns[0], columns[-1]) if len(columns) else (0, 0)

    screen = run.wait({"its top row, centred": lambda s: abs(sum(ends(s)) + 1 - 1280) <= 1,
                       "the page above it": lambda s: s[top - 1, ends(s)[0]] == BACKGROUND,
                       "its left side to the bottom row": lambda s: s[top + 35, ends(s)[0]]
                       == FRAME}, "the label")
    left, right = ends(screen)
    run.script("document.activeElement.blur()")
    run.wait(lambda s: (s[720 - 24 - 36:720 - 24, left:right + 1] == BACKGROUND).all(),
             "the label gone")
    run.end()


def test_pointer_arrow(tmp_path, server):
    # The page keeps drawing frames, after each of which the overlays are
    # drawn again.
    body = page('<div id="t" style="position:absolute;left:0;top:0;width:10px;height:10px">'
                '</div><script>var n = 0; setInterval(function () {'
                "document.getElementById('t').style.background = ++n % 2 ? '#fff' : '#000';"
                "}, 50);</script>")
    run = Run(tmp_path, server, body)
    run.wait(lambda s: s[360, 650] == BACKGROUND, "the page")
    run.send("indicator 1", "INDICATOR 1")
    black, white = argb(255, 0, 0, 0), argb(255, 255, 255, 255)
    # The tip at the centre of the page, cells of 2 x 2.
    run.wait({numpy.s_[360:362, 640:642]: black,
              (360, 642): BACKGROUND,
              numpy.s_[364:366, 642:644]: white,  # row 2 "X.X"
              (360 + 28, 640 + 6): BACKGROUND,  # a blank of row 14
              (360 + 36, 640 + 14): black},  # last row "       XX"
             "the arrow")
    run.end()


@pytest.mark.parametrize("host, path, exempt", [
    ("localhost", "/tv", True),
    ("tv.localhost", "/tv/inceput", True),
    ("localhost", "/tvx", False),
    ("127.0.0.1", "/tv", False),
])
def test_exempted_video_site(tmp_path, server, host, path, exempt):
    # A build of the browser whose exempted site is "LocalHost".
    body = page(element("button", "a", 100, 100, 200, 50, "autofocus") +
                '<div id="h" style="position:absolute;left:700px;top:100px;width:300px;'
                'height:100px"></div><script>document.getElementById("h").attachShadow('
                "{mode: 'open'}).innerHTML = '<button id=in style=\"position:absolute;"
                "left:20px;top:30px;width:60px;height:25px\"></button>';</script>")
    run = Run(tmp_path, server, body, STEADY, program="zyn-navigator-local-site", host=host,
              path=path)
    assert run.script("typeof window.__zynChenar") == ("undefined" if exempt else "function")
    around_a = shows_frame((100, 100, 200, 50), YELLOW, DARK_OUTLINE)
    if exempt:
        run.wait(lambda s: (s[95:155, 95:305] == ELEMENT).sum() == 200 * 50, "the page")
        time.sleep(1.5)
        screen = run.screen()
        assert not around_a(screen)
        assert ring_is(screen, (100, 100, 200, 50), BACKGROUND)
    else:
        run.wait(around_a, "the border")
    # Arrows leave shadow trees on every page.
    state = run.script("document.getElementById('h').shadowRoot.getElementById('in').focus();"
                       "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowUp'}));"
                       "[document.activeElement.id, document.activeElement.tabIndex]")
    assert state == ["h", -1]
    run.end()
