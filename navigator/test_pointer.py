"""Pointer mode in the real engine, on the framebuffer stand-in: the page
records the pointer, mouse and wheel events it receives and its scroll
position; the test reads the record through the page's driver, and the
arrow and the hint label from the framebuffer."""

import time

import numpy
import pytest

import navhost
from test_overlays import BACKGROUND, DRIVER, FRAME, Run
from zynsim.fb import argb

BLUE, OK, ENTER, SELECT = 401, 352, 28, 353
UP, DOWN, LEFT, RIGHT = 103, 108, 105, 106
BLACK, WHITE = argb(255, 0, 0, 0), argb(255, 255, 255, 255)
HINT = ["--text", "indicator=" + navhost.b64("Indicator: sageti si OK")]

# Every event of these types goes into `rec`, with the page's scroll
# position when it came; a pointerdown makes a frame (for the key timing).
RECORDER = """<script>
var rec = [];
['pointermove', 'pointerdown', 'pointerup', 'mousedown', 'mouseup', 'click', 'dblclick',
 'wheel'].forEach(function (type) {
  addEventListener(type, function (e) {
    var r = {t: type, x: e.clientX, y: e.clientY, b: e.buttons, d: e.detail,
             sx: scrollX, sy: scrollY};
    if (type == 'wheel') { r.dx = e.deltaX; r.dy = e.deltaY; r.m = e.deltaMode; }
    rec.push(r);
    if (type == 'pointerdown')
      document.getElementById('mark').style.background = rec.length % 2 ? '#fff' : '#000';
  }, {passive: true});
});
</script>"""


def recorder_page(style):
    return ("<!doctype html><html><head><style>html, body { margin: 0; background: #102030; }"
            "%s</style></head><body><div id=mark style='position:fixed;left:0;top:0;"
            "width:4px;height:4px'></div>%s%s</body></html>" % (style, RECORDER, DRIVER))


FIXED = recorder_page("html, body { overflow: hidden; }")
# Four screens wide and high: room to scroll every way.
LARGE = recorder_page("body { width: 5120px; height: 2880px; }")


class PointerRun(Run):
    """Key commands return the number of host lines before them, to wait
    for their effects after it."""

    def key(self, code, value=1):
        return self.send("tasta %d %d" % (code, value))

    def tap(self, code):
        seen = self.key(code, 1)
        self.key(code, 0)
        return seen

    def events(self, types=None):
        """The events recorded since the last call (of the given types)."""
        got = self.script("var r = rec; rec = []; r")
        return [e for e in got if types is None or e["t"] in types]

    def wait_events(self, done, what, types=None, timeout=30):
        """Collects events until done(collected) holds; returns them."""
        collected = []
        deadline = time.monotonic() + timeout
        while not done(collected):
            assert time.monotonic() < deadline, "no %s; events %r" % (what, collected)
            collected += self.events(types)
            time.sleep(0.05)
        return collected

    def position(self, after):
        """The pointer position reported at the first "INDICATOR-LA" from
        the host line with index `after` on."""
        i = self.browser.wait_for("INDICATOR-LA *", 30, after=after)
        return tuple(int(v) for v in self.browser.lines[i].split()[1:])

    def sync(self):
        """Returns once the browser has handled every line sent before."""
        self.browser.wait_for("FAVORIT *", 30, after=self.send("favorit?"))

    def scrolled(self):
        return tuple(self.script("[scrollX, scrollY]"))

    def wait_scrolled(self, done, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not done(at := self.scrolled()):
            assert time.monotonic() < deadline, "no %s; scrolled %r" % (what, at)
            time.sleep(0.05)
        return at


def arrow_at(x, y):
    """The arrow's tip and its first white cell at scale 1 (cells 2 x 2)."""
    return lambda s: (s[y:y + 2, x:x + 2] == BLACK).all() and (s[y + 4:y + 6, x + 2:x + 4] ==
                                                                WHITE).all()


def page_at(x, y, w=24, h=38):
    return lambda s: (s[y:y + h, x:x + w] == BACKGROUND).all()


def moves(events):
    return [(e["x"], e["y"], e["b"]) for e in events if e["t"] == "pointermove"]


@pytest.fixture
def server():
    with navhost.PageServer() as server:
        yield server


def test_switch_move_click_and_drag(tmp_path, server):
    run = PointerRun(tmp_path, server, FIXED, HINT)
    run.wait(lambda s: s[360, 640] == BACKGROUND, "the page")
    run.events()

    # The blue key: on at the middle of the page, with a move there, the
    # arrow and the hint label.
    run.key(BLUE)
    run.browser.wait_for("INDICATOR 1")
    switched_on = time.monotonic()
    got = run.wait_events(lambda g: moves(g), "a move at the start", ["pointermove"])
    assert moves(got) == [(640, 360, 0)]
    run.wait(lambda s: arrow_at(640, 360)(s) and (s[720 - 24 - 36, :] == FRAME).any(),
             "the arrow and the hint")
    # The hint goes after 4 seconds, the arrow stays.
    run.wait({"no hint": lambda s: not (s[720 - 24 - 36, :] == FRAME).any(),
              "the arrow": arrow_at(640, 360)}, "the hint gone, the arrow still there")
    assert time.monotonic() - switched_on > 3

    # One step right: 4 pixels, reported at the release.
    at = run.tap(RIGHT)
    assert run.position(at) == (644, 360)
    got = run.wait_events(lambda g: moves(g), "the step", ["pointermove"])
    assert moves(got) == [(644, 360, 0)]
    run.wait(lambda s: arrow_at(644, 360)(s) and page_at(640, 360, 4, 38)(s),
             "the arrow moved, the old one gone")

    # Confirm: a click, twice quickly a double click (press counts from the
    # view), each press timed as a key.
    timing_from = run.tap(OK)
    run.tap(ENTER)
    wanted = ["pointerdown", "mousedown", "pointerup", "mouseup", "click"] * 2 + ["dblclick"]
    got = run.wait_events(lambda g: len(g) >= len(wanted), "two clicks",
                          wanted + ["pointermove"])
    buttons = [e for e in got if e["t"] != "pointermove"]
    assert [e["t"] for e in buttons] == wanted
    assert all((e["x"], e["y"]) == (644, 360) for e in got)
    assert [e["b"] for e in buttons if e["t"].startswith("pointer")] == [1, 0, 1, 0]
    assert [e["d"] for e in buttons if e["t"] in ("mousedown", "click", "dblclick")] == \
        [1, 1, 2, 2, 2]
    # The press started a key-latency measurement; on a busy machine its
    # first frame may come too late and the measurement ends without one.
    run.browser.wait_for("TIMP tasta-*", 30, after=timing_from)

    # Held: the arrows drag, with the button's modifier.
    run.key(SELECT)
    run.tap(DOWN)
    run.key(SELECT, 0)
    got = run.wait_events(lambda g: any(e["t"] == "pointerup" for e in g), "the drag's end",
                          ["pointermove", "pointerdown", "pointerup"])
    assert [(e["t"], e["y"], e["b"]) for e in got] == [
        ("pointermove", 360, 0), ("pointerdown", 360, 1), ("pointermove", 364, 1),
        ("pointerup", 364, 0)]

    # Placed by the host into the top right corner: nothing scrolls.
    run.send("indicator-la 5000 -3")
    got = run.wait_events(lambda g: moves(g), "the move to the corner", ["pointermove", "wheel"])
    assert moves(got) == [(1279, 0, 0)] and len(got) == 1
    run.send("indicator-la 100")
    run.wait(arrow_at(100, 0), "the arrow at 100, 0")
    # Bottom right: the arrow cut to its tip.
    run.send("indicator-la 1279 719")
    run.wait({(719, 1279): BLACK, "no arrow at 100, 0": page_at(100, 0),
              numpy.s_[719 - 40:719, 1279 - 24:1280]: BACKGROUND}, "the arrow's tip only")

    # Off: the arrow goes; switched on again it starts in the middle.
    run.key(BLUE)
    run.browser.wait_for("INDICATOR 0")
    run.wait(lambda s: s[719, 1279] == BACKGROUND, "the arrow gone")
    run.send("indicator")
    run.wait(arrow_at(640, 360), "the arrow in the middle again")
    run.end()


def test_pushing_against_the_edges_scrolls(tmp_path, server):
    run = PointerRun(tmp_path, server, LARGE)
    run.wait(lambda s: s[360, 640] == BACKGROUND, "the page")
    run.send("indicator 1", "INDICATOR 1")
    run.send("indicator-la 640 719")
    run.wait_events(lambda g: (640, 719, 0) in moves(g), "the pointer at the bottom")

    # One step down at the bottom edge: the page scrolls down a little, the
    # pointer stays.
    at = run.tap(DOWN)
    assert run.position(at) == (640, 719)
    got = run.wait_events(lambda g: g and g[-1]["t"] == "wheel", "a wheel event", ["wheel"])
    assert [(e["x"], e["y"], e["dx"]) for e in got] == [(640, 719, 0)] and got[0]["dy"] > 0
    # The engine scrolls after the event is dispatched, maybe a frame later.
    stepped = run.wait_scrolled(lambda s: s != (0, 0), "the step's scroll")
    assert stepped[0] == 0 and 0 < stepped[1] <= 40

    # Held down: faster and faster.
    at = run.key(DOWN)
    run.sync()
    time.sleep(1.5)
    run.key(DOWN, 0)
    assert run.position(at) == (640, 719)
    got = run.wait_events(lambda g: g and g[-1]["sy"] > stepped[1] + 300,
                          "the page scrolled down", ["wheel", "pointermove"])
    wheels = [e for e in got if e["t"] == "wheel"]
    # (The engine itself repeats the last position after scrolling.)
    assert set(moves(got)) <= {(640, 719, 0)}
    assert all(e["dy"] > 0 and e["dx"] == 0 and (e["x"], e["y"]) == (640, 719) for e in wheels)
    assert max(e["dy"] for e in wheels[len(wheels) // 2:]) > 2 * wheels[0]["dy"]
    settled = run.scrolled()

    # Up at the top edge scrolls back up; right at the right edge scrolls
    # right, left at the left edge back.
    run.send("indicator-la 640 0")
    run.key(UP)
    run.wait_events(lambda g: g and g[-1]["sy"] < settled[1] - 50, "the page scrolled up",
                    ["wheel"])
    run.key(UP, 0)
    run.send("indicator-la 1279 300")
    run.key(RIGHT)
    got = run.wait_events(lambda g: g and g[-1]["sx"] > 50, "the page scrolled right",
                          ["wheel"])
    # (Wheel events of the hold before may still come in between.)
    assert all(e["dx"] > 0 and e["dy"] == 0 for e in got if e["x"] == 1279)
    run.key(RIGHT, 0)
    x = run.scrolled()[0]
    run.send("indicator-la 0 300")
    run.key(LEFT)
    run.wait_events(lambda g: g and g[-1]["sx"] < x - 20, "the page scrolled left", ["wheel"])
    run.key(LEFT, 0)
    run.end()


def test_speed_ramp_and_opposite_arrows(tmp_path, server):
    run = PointerRun(tmp_path, server, FIXED)
    run.wait(lambda s: s[360, 640] == BACKGROUND, "the page")
    run.send("indicator 1", "INDICATOR 1")
    run.send("indicator-la 0 100")

    # A quarter second at 100 CSS pixels a second, then faster: held for
    # 0.2 s the pointer goes about 24 pixels, held for 1.2 s hundreds (a
    # busy machine may hold the keys longer).
    at = run.key(RIGHT)
    run.sync()
    time.sleep(0.2)
    run.key(RIGHT, 0)
    x, _ = run.position(at)
    assert 4 + 10 <= x <= 4 + 200
    at = run.key(RIGHT)
    run.sync()
    time.sleep(1.2)
    run.key(RIGHT, 0)
    x2, _ = run.position(at)
    assert x2 - x >= 400

    # Left and Right together stop the pointer; letting go of Left moves
    # it right again (the right arrow is still held).
    run.send("indicator-la 600 100")
    at = run.key(RIGHT)
    run.key(LEFT)
    run.sync()
    time.sleep(0.3)
    run.events()
    time.sleep(0.3)
    assert not moves(run.events())
    run.key(LEFT, 0)
    left_up = run.position(at)
    got = run.wait_events(lambda g: moves(g) and moves(g)[-1][0] > left_up[0] + 50,
                          "the pointer moving right again", ["pointermove"])
    run.key(RIGHT, 0)
    run.end()


def test_hiding_lets_go_of_the_button(tmp_path, server):
    run = PointerRun(tmp_path, server, FIXED)
    run.wait(lambda s: s[360, 640] == BACKGROUND, "the page")
    run.send("indicator 1", "INDICATOR 1")
    run.key(OK)
    run.wait_events(lambda g: g, "the press", ["pointerdown"])
    # The release falls while hidden and never comes.
    run.send("ascunde", "ASCUNS")
    got = run.wait_events(lambda g: g, "the button let go of", ["pointerup", "mouseup"])
    assert [(e["t"], e["x"], e["y"], e["b"]) for e in got][:1] == [("pointerup", 640, 360, 0)]
    run.send("arata", "ARATAT")
    run.tap(UP)
    got = run.wait_events(lambda g: moves(g), "a move", ["pointermove"])
    assert moves(got) == [(640, 356, 0)]
    # The late release finds nothing to let go of.
    run.key(OK, 0)
    run.tap(UP)
    got = run.wait_events(lambda g: moves(g), "another move", ["pointermove", "pointerup"])
    assert [e["t"] for e in got] == ["pointermove"]
    run.end()
