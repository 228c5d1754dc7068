"""Remote-control keys in the real engine: pages record the keyboard events
they receive (type, key, keyCode, code) in their title, which the host reads
with "favorit?". Keys come from the host's "tasta" and from evdev devices
under the stand-in (sim/evdev), which the browser opens, grabs and reads."""

import errno
import json
import time

import pytest

import navhost
from navhost import b64, unb64
from test_host_commands import Host, ended
from zynsim import evdev

SMALL = ["--cpu", "--latime", "320", "--inaltime", "240"]
HBBTV = ["--hbbtv", "--hbbtv-js", "/nonexistent/zyn-hbbtv.js"]


class KeyHost(Host):
    """The host's side where the title of the page is the page's record of
    what it saw: here ask() closes with "favorit?"."""

    def ask(self, *commands, timeout=30):
        """Sends the command lines and returns the host lines they caused
        up to the answer of a "favorit?" sent after them, without "VIU",
        timing lines and the focused field's kind (which follows the page's
        focus)."""
        start = self.read
        self.send("".join(c + "\n" for c in commands) + "favorit?\n")
        answer = self.wait_for("FAVORIT *", timeout, after=start)
        self.read = answer + 1
        return [l for l in navhost.without_page_reports(self.lines[start:answer])
                if not l.startswith(("TIMP ", "CAMP "))]

    def title(self):
        self.ask()
        return unb64(self.lines[self.read - 1].split(" ")[2])

    def record(self):
        """The page's record (its title as JSON)."""
        title = self.title()
        return json.loads(title) if title[:1] in ("[", "{") else None

    def wait_record(self, done, timeout=30):
        """Reads the page's record until done(record) holds; returns it."""
        deadline = time.monotonic() + navhost.scaled(timeout)
        while True:
            got = self.record()
            if got is not None and done(got):
                return got
            assert time.monotonic() < deadline, "the page's record stayed %r" % (got,)
            time.sleep(0.05)

    def timing_lines(self, start=0):
        return [l for l in self.lines[start:] if l.startswith("TIMP ")]


@pytest.fixture
def browser(launch):
    """Starts browsers on the host's side, reading the input devices of the
    stand-in if they are given, and waits for their "PORNIT"."""
    def start(args, devices=None, paths=None, **kw):
        env = dict(kw.pop("env", {}))
        if devices is not None:
            env.update(devices.env, LD_PRELOAD=devices.preload)
            for path in reversed(paths if paths is not None else [d.path for d in devices.devices]):
                args = ["--intrare", path] + args
        host = launch(KeyHost, args, env=env, **kw)
        host.read = host.wait_for("PORNIT") + 1
        return host

    return start


@pytest.fixture
def devices(tmp_path):
    with evdev.EvdevSim(tmp_path) as sim:
        yield sim


def own_errors(host):
    """The browser's own lines on standard error (the engine's sandboxed
    processes complain that they cannot preload the stand-in)."""
    return [e for e in host.errors if e.startswith("ZYN-NAV")]


# The page's record, in its title: {"n": keyboard events seen, "d": keydowns
# seen, "a": acknowledgements posted, "t": target of the last event, "k": the
# last 24 events as "d ArrowUp 38 ArrowUp", "-" for an empty key or code}
# (the engine cuts long titles and collapses blanks).
# Keys "1" and "2" focus and blur its text field (id "f"), for the
# confirm-key tests. The acknowledgement script posts from a zero-delay
# timer: the page's own setTimeout counts them, or swallows them when the
# page never acknowledges.
RECORDER = """<!doctype html><html><head><title>loading</title>
<style>html,body{margin:0;background:%(background)s;height:100%%;overflow:hidden}</style>
</head><body>%(field)s<script>
var rec = {n: 0, d: 0, a: 0, t: "", k: []}, timer = window.setTimeout;
function show() { document.title = JSON.stringify(rec); }
function note(e) {
  rec.n++;
  if (e.type == "keydown") rec.d++;
  rec.t = e.target && e.target.id ? "#" + e.target.id : (e.target && e.target.nodeName);
  rec.k.push([e.type.charAt(3), e.key || "-", e.keyCode, e.code || "-"].join(" "));
  if (rec.k.length > 24) rec.k.shift();
  show();
}
addEventListener("keydown", note);
addEventListener("keyup", note);
addEventListener("keydown", function (e) {
  var field = document.getElementById("f");
  if (field && e.key == "1") field.focus();
  if (field && e.key == "2") field.blur();
});
%(acknowledge)s
addEventListener("load", show);
</script></body></html>"""

ACKNOWLEDGES = ("window.setTimeout = function (f, d) {"
                " return timer(function () { f(); rec.a++; show(); }, d); };")
NEVER_ACKNOWLEDGES = "window.setTimeout = function () { return 0; };"


FIELD = '<input id="f" style="position:absolute;left:10px;top:10px">'


def recorder(tmp_path, name="keys.html", acknowledge=ACKNOWLEDGES, background="white",
             field=FIELD):
    path = tmp_path / name
    path.write_text(RECORDER % {"acknowledge": acknowledge, "background": background,
                                "field": field})
    return "file://%s" % path


def strokes(host, codes):
    """Press and release of each code through "tasta"."""
    return host.ask(*["tasta %d\ntasta %d 0" % (c, c) for c in codes])


# evdev code, key, keyCode as the page sees them.
BROWSER_MAP = [
    (1, "Escape", 27), (2, "1", 49), (3, "2", 50), (4, "3", 51), (5, "4", 52), (6, "5", 53),
    (7, "6", 54), (8, "7", 55), (9, "8", 56), (10, "9", 57), (11, "0", 48),
    (14, "Backspace", 8), (15, "Tab", 9),
    (28, "Enter", 13), (352, "Enter", 13), (353, "Enter", 13),
    (103, "ArrowUp", 38), (108, "ArrowDown", 40), (105, "ArrowLeft", 37), (106, "ArrowRight", 39),
    (104, "PageUp", 33), (402, "PageUp", 33), (109, "PageDown", 34), (403, "PageDown", 34),
]
# Codes that do nothing in browser mode (media and volume keys among them).
BROWSER_IGNORED = [0, 12, 13, 107, 113, 114, 115, 119, 128, 164, 207, 208, 413, 500, 4294967295]
# The hardware key code is the evdev code + 8, which the engine names.
KEY_CODE_NAMES = {1: "Escape", 2: "Digit1", 11: "Digit0", 14: "Backspace", 28: "Enter",
                  103: "ArrowUp", 109: "PageDown"}


def expected_events(table):
    out = []
    for code, key, key_code in table:
        out += ["d %s %d" % (key, key_code), "u %s %d" % (key, key_code)]
    return out


def without_code_names(events):
    return [" ".join(e.split(" ")[:3]) for e in events]


@pytest.mark.armhf
def test_browser_key_map(browser, tmp_path):
    # No field: Tab would focus it, and the confirm keys would then ask the
    # host for text entry.
    host = browser(SMALL + [recorder(tmp_path, field="")])
    host.wait_record(lambda r: True)
    # Ignored codes between the mapped ones; keys that reach the page send
    # the host nothing.
    for i, ((code, key, key_code), ignored) in enumerate(zip(BROWSER_MAP, BROWSER_IGNORED * 2)):
        assert strokes(host, [ignored, code]) == []
        assert host.ask("tasta %d 2" % ignored) == []
        record = host.wait_record(lambda r: r["n"] >= 2 * i + 2)
        assert record["n"] == 2 * i + 2
        wanted = ["d %s %d" % (key, key_code), "u %s %d" % (key, key_code)]
        assert without_code_names(record["k"][-2:]) == wanted, code
        if code in KEY_CODE_NAMES:
            assert record["k"][-1].split(" ")[3] == KEY_CODE_NAMES[code], record["k"]
    # The "enter" command is a Return press and release with KEY_ENTER.
    assert host.ask("enter") == []
    record = host.wait_record(lambda r: r["n"] >= 2 * len(BROWSER_MAP) + 2)
    assert record["k"][-2:] == ["d Enter 13 Enter", "u Enter 13 Enter"]
    assert ended(host) == 0


@pytest.mark.armhf
def test_keys_the_host_handles(browser, tmp_path):
    address = recorder(tmp_path)
    host = browser(SMALL + [address])
    host.wait_record(lambda r: True)
    cases = [
        ("tasta 116", ["TASTA inchide"]), ("tasta 116 0", []), ("tasta 116 2", []),
        ("tasta 139", ["TASTA meniu"]), ("tasta 358", ["TASTA meniu"]),
        ("tasta 174", ["TASTA iesire"]), ("tasta 399", ["TASTA favorite"]),
        ("tasta 398", ["CERERE adresa " + b64(address)]), ("tasta 398 2", []),
        ("tasta 400", ["MARIRE 125"]), ("tasta 400 0", []), ("tasta 400", ["MARIRE 150"]),
        ("tasta 401", ["INDICATOR 1"]), ("tasta 401 0", []), ("tasta 401", ["INDICATOR 0"]),
        # Without history the back keys leave to the host; a "tasta" with
        # the code alone is a press only.
        ("tasta 158", ["TASTA iesire"]), ("tasta 158 0", []),
        ("tasta 405", ["TASTA iesire"]), ("tasta 412", ["TASTA iesire"]), ("tasta 407", []),
    ]
    for line, wanted in cases:
        assert host.ask(line) == wanted, line
    assert host.record()["n"] == 0
    assert ended(host) == 0


def titled(tmp_path, name, title):
    path = tmp_path / name
    path.write_text("<!doctype html><title>%s</title>" % title)
    return "file://%s" % path


def test_history_keys(browser, tmp_path):
    host = browser(SMALL + [titled(tmp_path, "a.html", "A")])
    host.wait_for_title("A")
    assert host.ask("url " + titled(tmp_path, "b.html", "B")) == []
    host.wait_for_title("B")
    for code, title in [(158, "A"), (407, "B"), (412, "A"), (407, "B"), (405, "A")]:
        assert host.ask("tasta %d" % code) == [], code
        host.wait_for_title(title)
    # Back at the start, with a page ahead: back leaves, forward still works.
    assert host.ask("tasta 158") == ["TASTA iesire"]
    assert host.ask("tasta 407") == []
    host.wait_for_title("B")
    assert host.ask("tasta 407") == []
    assert ended(host) == 0


HBBTV_MAP = [
    (2, "1", 49), (10, "9", 57), (11, "0", 48), (28, "Enter", 13), (352, "Enter", 13),
    (353, "Enter", 13), (103, "ArrowUp", 38), (104, "PageUp", 33), (105, "ArrowLeft", 37),
    (106, "ArrowRight", 39), (108, "ArrowDown", 40), (109, "PageDown", 34),
    (398, "ColorF0Red", 403), (399, "ColorF1Green", 404), (400, "ColorF2Yellow", 405),
    (401, "ColorF3Blue", 406),
]
# evdev code, the key code of the DOM event (its VK_ constant).
HBBTV_DOM = [(119, 19), (128, 413), (158, 461), (164, 402), (167, 416), (168, 412),
             (207, 415), (208, 417), (358, 457), (407, 425), (412, 424)]
HBBTV_IGNORED = [1, 139, 174, 116, 14, 15, 402, 403, 405, 388, 0, 500]

VK = [("VK_ENTER", 13), ("VK_LEFT", 37), ("VK_UP", 38), ("VK_RIGHT", 39), ("VK_DOWN", 40)] + \
    [("VK_%d" % d, 48 + d) for d in range(10)] + \
    [("VK_RED", 403), ("VK_GREEN", 404), ("VK_YELLOW", 405), ("VK_BLUE", 406),
     ("VK_BACK", 461), ("VK_PLAY", 415), ("VK_PAUSE", 19), ("VK_STOP", 413),
     ("VK_FAST_FWD", 417), ("VK_REWIND", 412), ("VK_PAGE_UP", 33), ("VK_PAGE_DOWN", 34),
     ("VK_TELETEXT", 459), ("VK_INFO", 457), ("VK_PLAY_PAUSE", 402), ("VK_NEXT", 425),
     ("VK_PREV", 424), ("VK_RECORD", 416)]


def test_hbbtv_key_map_and_media_keys(browser, tmp_path):
    host = browser(SMALL + HBBTV + [recorder(tmp_path, acknowledge=NEVER_ACKNOWLEDGES)])
    host.wait_record(lambda r: True)
    for i, ((code, key, key_code), ignored) in enumerate(zip(HBBTV_MAP, HBBTV_IGNORED * 2)):
        assert strokes(host, [ignored, code]) == []
        record = host.wait_record(lambda r: r["n"] >= 2 * i + 2)
        assert record["n"] == 2 * i + 2
        assert without_code_names(record["k"][-2:]) == \
            ["d %s %d" % (key, key_code), "u %s %d" % (key, key_code)], code
    # Autorepeats pass: no gate in HbbTV mode.
    seen = 2 * len(HBBTV_MAP)
    assert host.ask("tasta 103", "tasta 103 2", "tasta 103 2", "tasta 103 0") == []
    record = host.wait_record(lambda r: r["n"] >= seen + 4)
    assert without_code_names(record["k"][-4:]) == ["d ArrowUp 38"] * 3 + ["u ArrowUp 38"]

    # The media keys become DOM events at the focused element, on press,
    # on every autorepeat and on release.
    host.ask("tasta 2", "tasta 2 0")  # focuses the field
    seen += 6
    host.wait_record(lambda r: r["n"] >= seen)
    for code, key_code in HBBTV_DOM:
        assert strokes(host, [code]) == []
        record = host.wait_record(lambda r: r["n"] >= seen + 2)
        seen += 2
        assert record["k"][-2:] == ["d - %d -" % key_code, "u - %d -" % key_code], code
        assert record["t"] == "#f"
    assert host.ask("tasta 158", "tasta 158 2", "tasta 158 0") == []
    record = host.wait_record(lambda r: r["n"] >= seen + 3)
    assert record["n"] == seen + 3
    assert record["k"][-3:] == ["d - 461 -", "d - 461 -", "u - 461 -"]
    assert ended(host) == 0


def test_hbbtv_key_constants(browser, tmp_path):
    names = json.dumps([n for n, _ in VK])
    page = tmp_path / "vk.html"
    page.write_text(
        "<!doctype html><script>var n=%s,o={w:[],k:[],once:window.__zynVk};"
        "for(var i=0;i<n.length;i++){o.w.push(window[n[i]]);o.k.push(KeyEvent[n[i]]);}"
        "document.title=JSON.stringify(o);</script>" % names)
    host = browser(SMALL + HBBTV + ["file://%s" % page])
    record = host.wait_record(lambda r: True)
    values = [v for _, v in VK]
    assert record == {"w": values, "k": values, "once": 1}
    assert ended(host) == 0

    # Browser mode has none of them.
    page.write_text("<!doctype html><script>document.title=JSON.stringify("
                    "[typeof VK_ENTER,typeof window.__zynVk])</script>")
    host = browser(SMALL + ["file://%s" % page])
    assert host.wait_record(lambda r: True) == ["undefined", "undefined"]
    assert ended(host) == 0


def test_repeat_gate_with_a_page_that_acknowledges(browser, tmp_path):
    host = browser(SMALL + [recorder(tmp_path)])
    host.wait_record(lambda r: True)
    # Each autorepeat that comes after the acknowledgement passes.
    assert host.ask("tasta 108") == []
    for n in range(1, 4):
        host.wait_record(lambda r: r["d"] == n and r["a"] == n)
        assert host.ask("tasta 108 2") == []
    host.wait_record(lambda r: r["d"] == 4)
    assert host.ask("tasta 108 0") == []
    record = host.wait_record(lambda r: r["n"] == 5)
    assert without_code_names(record["k"]) == ["d ArrowDown 40"] * 4 + ["u ArrowDown 40"]
    assert not [l for l in host.lines if l.startswith("TIMP repetari-sarite")]
    assert ended(host) == 0


def test_repeat_gate_with_a_page_that_never_acknowledges(browser, tmp_path):
    host = browser(SMALL + [recorder(tmp_path, acknowledge=NEVER_ACKNOWLEDGES)])
    host.wait_record(lambda r: True)
    # One keydown; the autorepeats are dropped and counted at the release,
    # which still reaches the page.
    lines = host.ask("tasta 108", *["tasta 108 2"] * 5, "tasta 108 0")
    record = host.wait_record(lambda r: r["n"] == 2)
    assert without_code_names(record["k"]) == ["d ArrowDown 40", "u ArrowDown 40"]
    assert [l for l in host.lines if l.startswith("TIMP repetari")] == ["TIMP repetari-sarite 5"]
    assert lines == []
    # A press always passes; 15 seconds after it, one autorepeat passes too.
    assert host.ask("tasta 103", "tasta 103 2") == []
    host.wait_record(lambda r: r["n"] == 3)
    # The press 15.3 seconds ago, without waiting for them.
    navhost.call_in_browser(host, "(key_gate.gate_keydown_at -= 15300000)")
    assert host.ask("tasta 103 2", "tasta 103 2") == []
    record = host.wait_record(lambda r: r["n"] == 4)
    assert host.ask("tasta 103 0") == []
    record = host.wait_record(lambda r: r["n"] == 5)
    assert without_code_names(record["k"][2:]) == ["d ArrowUp 38"] * 2 + ["u ArrowUp 38"]
    assert [l for l in host.lines if l.startswith("TIMP repetari")] == \
        ["TIMP repetari-sarite 5", "TIMP repetari-sarite 2"]
    assert ended(host) == 0


def test_committed_page_opens_the_gate(browser, tmp_path):
    host = browser(SMALL + [recorder(tmp_path, acknowledge=NEVER_ACKNOWLEDGES)])
    host.wait_record(lambda r: True)
    host.wait_for("INCARCAT")
    assert host.ask("tasta 108", "tasta 108 2") == []
    host.wait_record(lambda r: r["n"] == 1)
    second = recorder(tmp_path, "second.html", NEVER_ACKNOWLEDGES, "black")
    assert host.ask("url " + second) == []
    host.wait_record(lambda r: r["n"] == 0)
    assert host.ask("tasta 108 2", "tasta 108 2") == []
    record = host.wait_record(lambda r: r["n"] == 1)
    assert without_code_names(record["k"]) == ["d ArrowDown 40"]
    assert ended(host) == 0


def count(host, prefix):
    return sum(l.startswith(prefix) for l in host.lines)


def wait_count(host, prefix, n, timeout=30):
    deadline = time.monotonic() + navhost.scaled(timeout)
    while count(host, prefix) < n:
        assert time.monotonic() < deadline, "fewer than %d %r: %r" % (n, prefix, host.lines)
        time.sleep(0.02)


def test_confirm_key_on_a_field(browser, devices, tmp_path):
    remote = devices.device()
    host = browser(SMALL + [recorder(tmp_path)], devices=devices)
    host.wait_record(lambda r: True)
    host.ask("tasta 2", "tasta 2 0")  # focuses the field
    host.wait_for("CAMP text", 15)
    # On the field: a text-entry request, and the stroke never reaches the
    # page; off it, Return.
    host.ask("tasta 28", "tasta 28 2", "tasta 28 0")
    wait_count(host, "CERERE tastatura", 1)
    host.ask("tasta 3", "tasta 3 0")  # blurs it
    wait_count(host, "CAMP niciunul", 1)
    assert host.ask("tasta 28", "tasta 28 0") == []
    record = host.wait_record(lambda r: r["n"] == 6)
    assert without_code_names(record["k"][2:]) == ["d 2 50", "u 2 50", "d Enter 13", "u Enter 13"]
    # One request, for the text field (its value is what the first key typed).
    assert [l.rsplit(" ", 1)[0] for l in host.lines if l.startswith("CERERE")] == \
        ["CERERE tastatura text"]

    # The release of a swallowed stroke is dropped while the browser is
    # hidden; showing it again ends that stroke.
    host.ask("tasta 2", "tasta 2 0")
    wait_count(host, "CAMP text", 2)
    remote.key(28, evdev.PRESS)
    wait_count(host, "CERERE tastatura", 2)
    host.read = len(host.lines)
    assert host.ask("ascunde") == ["ASCUNS"]
    reads = len(devices.log("read", remote))
    remote.key(28, evdev.RELEASE)
    devices.wait_log(lambda l: len(devices.log("read", remote)) > reads)
    assert host.ask("arata") == ["ARATAT"]
    host.ask("tasta 3", "tasta 3 0")
    wait_count(host, "CAMP niciunul", 2)
    remote.key(28, evdev.PRESS)
    remote.key(28, evdev.RELEASE)
    record = host.wait_record(lambda r: r["n"] == 12)
    assert without_code_names(record["k"][-2:]) == ["d Enter 13", "u Enter 13"]

    # "tasta 28" on the field is a press without a release: the next press
    # begins a new stroke.
    host.ask("tasta 2", "tasta 2 0")
    wait_count(host, "CAMP text", 3)
    host.ask("tasta 28")
    wait_count(host, "CERERE tastatura", 3)
    host.ask("tasta 3", "tasta 3 0")
    wait_count(host, "CAMP niciunul", 3)
    assert host.ask("tasta 28", "tasta 28 0") == []
    record = host.wait_record(lambda r: r["n"] == 18)
    assert without_code_names(record["k"][-2:]) == ["d Enter 13", "u Enter 13"]
    assert ended(host) == 0


def grabs(devices, device=None):
    return [l[1:] for l in devices.log("grab", device)]


def test_devices_are_grabbed_while_the_browser_is_shown(browser, devices, tmp_path):
    first, second = devices.device(), devices.device()
    host = browser(SMALL + [recorder(tmp_path)], devices=devices,
                   paths=[first.path, devices.missing_path(), second.path])
    host.wait_record(lambda r: True)
    assert own_errors(host) == ["ZYN-NAV EROARE intrare %d" % errno.ENOENT]
    assert devices.log("open") == [["open", first.path], ["open", second.path]]
    assert grabs(devices) == [[first.path, "1", "0"], [second.path, "1", "0"]]

    # Hidden: released, and device keys are read but dropped, while the
    # host's keys still reach the page. A second release fails silently.
    assert host.ask("ascunde") == ["ASCUNS"]
    assert host.ask("ascunde") == ["ASCUNS"]
    assert grabs(devices)[2:] == [[first.path, "0", "0"], [second.path, "0", "0"],
                                  [first.path, "0", "-", str(errno.EINVAL)],
                                  [second.path, "0", "-", str(errno.EINVAL)]]
    first.stroke(2)
    devices.wait_log(lambda l: l[0] == "read" and l[1] == first.path and l[3] != "-")
    assert host.ask("tasta 4", "tasta 4 0") == []
    record = host.wait_record(lambda r: r["n"] == 2)
    assert without_code_names(record["k"]) == ["d 3 51", "u 3 51"]

    # Shown: grabbed again; a grab that fails is a warning for that device
    # only, also when the browser already holds it.
    assert host.ask("arata") == ["ARATAT"]
    devices.set_grab_error(first, errno.EIO)
    assert host.ask("arata") == ["ARATAT"]
    assert grabs(devices)[6:] == [[first.path, "1", "0"], [second.path, "1", "0"],
                                  [first.path, "1", "-", str(errno.EIO)],
                                  [second.path, "1", "-", str(errno.EBUSY)]]
    host.wait_for_error("apucare %d" % errno.EBUSY)
    assert own_errors(host)[1:] == ["ZYN-NAV AVERTISMENT apucare %d" % errno.EIO,
                               "ZYN-NAV AVERTISMENT apucare %d" % errno.EBUSY]
    second.stroke(5)
    record = host.wait_record(lambda r: r["n"] == 4)
    assert without_code_names(record["k"][2:]) == ["d 4 52", "u 4 52"]
    assert ended(host) == 0


def test_started_hidden_grabs_nothing_until_shown(browser, devices, tmp_path):
    remote = devices.device()
    host = browser(SMALL + ["--ascuns", recorder(tmp_path)], devices=devices)
    host.wait_record(lambda r: True)
    remote.stroke(2)
    devices.wait_log(lambda l: l[0] == "read" and l[3] != "-")
    assert grabs(devices) == []
    assert host.ask("arata") == ["ARATAT"]
    assert grabs(devices) == [[remote.path, "1", "0"]]
    remote.stroke(3)
    record = host.wait_record(lambda r: r["n"] == 2)
    assert without_code_names(record["k"]) == ["d 2 50", "u 2 50"]
    assert ended(host) == 0


@pytest.mark.armhf
def test_device_records_in_bursts_and_pieces(browser, devices, tmp_path):
    remote = devices.device()
    host = browser(SMALL + [recorder(tmp_path, acknowledge=NEVER_ACKNOWLEDGES)], devices=devices)
    host.wait_record(lambda r: True)
    # Twelve strokes at once: 72 records, read 16 at a time, all in order.
    digits = [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3]
    remote.send(b"".join(evdev.key_records(c, v, scancode=0x40 + c)
                         for c in digits for v in (evdev.PRESS, evdev.RELEASE)))
    record = host.wait_record(lambda r: r["n"] == 24)
    names = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2"]
    assert [e.split(" ")[:2] for e in record["k"]] == \
        [[t, n] for n in names for t in ("d", "u")]
    sizes = [l[2:] for l in devices.log("read", remote)]
    whole = [int(r[1]) for r in sizes if r[1] != "-"]
    assert all(r[0] == str(16 * evdev.RECORD.size) for r in sizes)
    assert sum(whole) == 72 * evdev.RECORD.size and len(whole) >= 5

    # One record written in pieces arrives whole; autorepeats from the
    # device pass the gate like the host's.
    press = evdev.key_records(108, evdev.PRESS)
    remote.send(press[:5])
    remote.send(press[5:30])
    time.sleep(0.2)
    remote.send(press[30:])
    for _ in range(3):
        remote.key(108, evdev.REPEAT)
    remote.key(108, evdev.RELEASE)
    record = host.wait_record(lambda r: r["n"] == 26)
    assert without_code_names(record["k"][-2:]) == ["d ArrowDown 40", "u ArrowDown 40"]
    wait_count(host, "TIMP repetari-sarite 3", 1)
    assert ended(host) == 0


def test_partial_records_and_hang_up(browser, devices, tmp_path):
    raw, other = devices.device(raw=True), devices.device()
    host = browser(SMALL + [recorder(tmp_path)], devices=devices)
    host.wait_record(lambda r: True)
    # A read that ends inside a record: the piece is ignored, the next read
    # begins with a whole record.
    raw.send(evdev.key_records(2, evdev.PRESS) + evdev.key_records(2, evdev.RELEASE)
             + evdev.record(evdev.EV_KEY, 3, evdev.PRESS)[:10])
    record = host.wait_record(lambda r: r["n"] == 2)
    raw.stroke(4)
    record = host.wait_record(lambda r: r["n"] == 4)
    assert without_code_names(record["k"]) == ["d 1 49", "u 1 49", "d 3 51", "u 3 51"]

    # A device that hangs up loses its watch but keeps its descriptor (the
    # grab still reaches it); the other device goes on.
    reads = len(devices.log("read", other))
    other.hang_up()
    raw.stroke(5)
    record = host.wait_record(lambda r: r["n"] == 6)
    assert host.ask("arata") == ["ARATAT"]
    assert grabs(devices)[-2:] == [[raw.path, "1", "-", str(errno.EBUSY)],
                                   [other.path, "1", "-", str(errno.EBUSY)]]
    assert len(devices.log("read", other)) == reads
    assert devices.log("close") == []
    assert ended(host) == 0


def test_at_most_sixteen_devices(browser, devices, tmp_path):
    remotes = [devices.device() for _ in range(17)]
    host = browser(SMALL + [recorder(tmp_path)], devices=devices,
                   paths=[r.path for r in remotes])
    host.wait_record(lambda r: True)
    assert len(devices.log("open")) == 17
    assert devices.log("close") == [["close", remotes[16].path]]
    assert remotes[16].peer_closed()
    assert [g[0] for g in grabs(devices)] == [r.path for r in remotes[:16]]
    assert own_errors(host) == []
    remotes[15].stroke(2)
    record = host.wait_record(lambda r: r["n"] == 2)
    assert ended(host) == 0


# A page that redraws on each keydown, and one that redraws all the time.
REDRAWS_ON_KEY = ("<!doctype html><title>x</title><body style='margin:0;height:100%'><script>"
                  "var n=0;addEventListener('keydown',function(){document.body.style.background="
                  "(++n%2)?'rgb(200,0,0)':'rgb(0,0,200)';});</script>")
ANIMATED = ("<!doctype html><title>x</title><body style='margin:0;height:100%'><script>"
            "var n=0;function f(){document.body.style.background='rgb('+(n++%256)+',0,0)';"
            "requestAnimationFrame(f);}requestAnimationFrame(f);</script>")


def timing_after(host, start, timeout=30):
    """The timing lines from `start` on, up to the end of a measurement."""
    deadline = time.monotonic() + timeout
    while True:
        got = host.timing_lines(start)
        if any(l.startswith(("TIMP tasta-gata", "TIMP tasta-fara-cadru")) for l in got):
            return got
        assert time.monotonic() < deadline, "no end of measurement: %r" % host.lines[start:]
        time.sleep(0.02)


def load(host, tmp_path, name, html):
    """Shows a page whose title is its name, once its title is there."""
    page = tmp_path / name
    page.write_text(html.replace("<title>x</title>", "<title>%s</title>" % name))
    host.ask("url file://%s" % page)
    host.wait_for_title(name)
    time.sleep(0.5)  # its first frames are over


def measure(host, command, done, tries=3):
    """Presses a key until a measurement satisfies done (a busy machine may
    stretch the gaps between frames past 300 ms); returns its lines."""
    for _ in range(tries):
        start = len(host.lines)
        pressed = time.monotonic()
        host.ask(command)
        got = timing_after(host, start)
        if done(got, time.monotonic() - pressed):
            return got
    return got


def test_key_timing(browser, tmp_path):
    host = browser(SMALL + ["about:blank"])
    load(host, tmp_path, "still", "<!doctype html><title>x</title><p>nothing moves")
    # Host keys and pages that do not redraw: nothing measured, or no frame.
    start = len(host.lines)
    assert host.ask("tasta 174") == ["TASTA iesire"]
    time.sleep(1)
    assert host.timing_lines(start) == []
    host.ask("tasta 2")
    assert timing_after(host, start) == ["TIMP tasta-fara-cadru"]

    # The first frame after a key press, then its end.
    load(host, tmp_path, "key", REDRAWS_ON_KEY)
    got = measure(host, "enter", lambda got, _: len(got) == 2)
    assert len(got) == 2 and got[0].startswith("TIMP tasta-cadru "), got
    first = int(got[0].split(" ")[2])
    ms, frames = map(int, got[1].split(" ")[2:])
    assert got[1].startswith("TIMP tasta-gata ") and 0 <= first <= ms and frames >= 1, got

    # A page that redraws all the time: the measurement ends 3 s after.
    load(host, tmp_path, "anim", ANIMATED)
    got = measure(host, "tasta 103",
                  lambda got, after: got[-1].startswith("TIMP tasta-gata ")
                  and int(got[-1].split(" ")[2]) >= 2800 and after >= 2.8)
    assert got[0].startswith("TIMP tasta-cadru ") and got[-1].startswith("TIMP tasta-gata "), got
    ms, frames = map(int, got[-1].split(" ")[2:])
    assert 2800 <= ms <= 4500 and frames >= 10, got
    assert ended(host) == 0
