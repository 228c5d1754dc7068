"""A real page's pixels on the framebuffer stand-in: placement, margins, pan
offsets, enlargement, the HbbTV copy, damage-only copies, pacing and the
framebuffer errors, as the host runs the browser."""

import time

import numpy
import pytest

import navhost
from zynsim import fb
from zynsim.fb import FILL_WORD, argb

RED, GREEN, BLUE = argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255)


def write_page(tmp_path, body, style="", name="page.html"):
    page = tmp_path / name
    page.write_text("<!doctype html><html><head><style>html,body{margin:0;overflow:hidden}"
                    "%s</style></head><body>%s</body></html>" % (style, body))
    return "file://%s" % page


def box(colour, x, y, w, h, extra=""):
    return ('<div %s style="position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;'
            'background:%s"></div>' % (extra, x, y, w, h, colour))


def start(framebuffer, args, env=None):
    full_env = dict(framebuffer.env, LD_PRELOAD=framebuffer.preload)
    full_env.update(env or {})
    return navhost.start(["--fb", framebuffer.device] + args, env=full_env)


def wait_until(condition, what, timeout=20):
    deadline = time.monotonic() + navhost.scaled(timeout)
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("screen never showed " + what)
        time.sleep(0.05)


def screen_lines(browser):
    return [e for e in browser.errors if e.startswith("ZYN-NAV ")]


def end(browser):
    status = browser.end()
    assert status == 0, browser.errors
    return status


@pytest.mark.parametrize("args, origin, message", [
    pytest.param(["--margine-x", "40", "--margine-y", "20"], (40, 20), "MARGINI 40 20",
                 marks=pytest.mark.armhf),
    (["--margine-x", "40", "--margine-y", "20", "--hbbtv"], (0, 0), None),
    (["--margine-x", "0", "--margine-y", "20"], (0, 0), None),
    (["--margine-x", "680", "--margine-y", "20"], (0, 0), None),  # twice the margin is the width
])
def test_page_placed_within_margins(tmp_path, args, origin, message):
    device = fb.Framebuffer(tmp_path, xres=1360, yres=760)
    url = write_page(tmp_path, box("#f00", 0, 0, 10, 10) + box("#00f", 1270, 710, 10, 10),
                     "body{background:#0f0}")
    browser = start(device, ["--cpu"] + args + [url])
    ox, oy = origin
    expected = {(oy + 719, ox + 1279): BLUE, (oy, ox): RED, (oy + 10, ox + 10): GREEN}
    if origin != (0, 0):
        # Everything outside the drawable area keeps what it held.
        expected.update({numpy.s_[:oy, :]: FILL_WORD, numpy.s_[oy + 720:, :]: FILL_WORD,
                         numpy.s_[:, :ox]: FILL_WORD, numpy.s_[:, ox + 1280:]: FILL_WORD})
    navhost.wait_for_picture(device.page, expected, "the page", 20, browser)
    end(browser)
    margins = [line for line in browser.lines if line.startswith("MARGINI")]
    assert margins == ([message] if message else [])
    # The page is smaller than the screen without margins: said once.
    expected = [] if message else [
        "ZYN-NAV AVERTISMENT marimi-diferite pagina 1280x720 ecran 1360x760"]
    assert screen_lines(browser) == expected


PAN_CASES = [
    # (description of the device, where the first frame must land: x, y)
    pytest.param(dict(yres_virtual=1440, yoffset=720), (0, 720), marks=pytest.mark.armhf),
    (dict(xres_virtual=2560, yres_virtual=721, xoffset=1280), (1280, 0)),
    # Offsets that point past the memory: the first page is used.
    (dict(yoffset=720), (0, 0)),
    (dict(yres_virtual=1440, yoffset=721), (0, 0)),
]


@pytest.mark.parametrize("device_args, origin", PAN_CASES)
def test_frames_land_on_the_visible_page(tmp_path, device_args, origin):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720, **device_args)
    url = write_page(tmp_path, box("#f00", 0, 0, 10, 10), "body{background:#00f}")
    browser = start(device, ["--cpu", url])
    x, y = origin
    drawn = numpy.zeros((device.smem_len // device.line_length, device.line_length // 4),
                        dtype=bool)
    drawn[y:y + 720, x:x + 1280] = True
    navhost.wait_for_picture(
        lambda: numpy.frombuffer(device.raw(), dtype="<u4").reshape(drawn.shape),
        {(y + 719, x + 1279): BLUE, (y, x): RED,
         "nothing outside the visible page": lambda raw: (raw[~drawn] == FILL_WORD).all()},
        "the page on the visible page", 20, browser)
    end(browser)


def test_pan_by_another_program_is_followed(tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720, yres_virtual=1440, yoffset=720)
    # The whole page changes colour every 100 ms, so every frame is whole.
    url = write_page(tmp_path, "<script>let n = 0; setInterval(() => {"
                     "document.body.style.background = ++n % 2 ? '#00f' : '#0f0'; }, 100)"
                     "</script>")
    browser = start(device, ["--cpu", url])
    navhost.wait_for_picture(lambda: device.page(height=1440),
                             {"the second page's corner": lambda s: s[720 + 719, 1279] in
                              (BLUE, GREEN), numpy.s_[:720, :]: FILL_WORD},
                             "the second page alone", 20, browser)
    device.pan(0, 0)
    wait_until(lambda: device.page(0)[719, 1279] in (BLUE, GREEN), "the first page after the pan")
    end(browser)


@pytest.mark.armhf
@pytest.mark.parametrize("device_args, size", [
    # A line shorter than the resolution: cut to the line.
    (dict(line_length=4096, smem_len=4096 * 720), (1024, 720)),
    # Memory for fewer rows than the resolution: cut to the rows it holds.
    (dict(smem_len=5120 * 600), (1280, 600)),
])
def test_geometry_beyond_the_device_memory_is_cut(tmp_path, device_args, size):
    # The stand-in puts an inaccessible page right after the memory: a copy
    # past it would end the browser.
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720, **device_args)
    url = write_page(tmp_path, "", "body{background:#00f}")
    browser = start(device, ["--cpu", url])
    width, height = size
    wait_until(lambda: device.page(width=width, height=height)[height - 1, width - 1] == BLUE,
               "the page's last drawable pixel")
    end(browser)
    assert screen_lines(browser) == [
        "ZYN-NAV AVERTISMENT marimi-diferite pagina 1280x720 ecran %dx%d" % size]


@pytest.mark.parametrize("extra", [["--cpu"], ["--hbbtv"]])
def test_enlargement_while_copying(tmp_path, extra):
    device = fb.Framebuffer(tmp_path, xres=1920, yres=1080)
    url = write_page(tmp_path, box("#f00", 0, 0, 100, 100) + box("#f00", 1278, 718, 2, 2),
                     "body{background:#00f}")
    browser = start(device, extra + ["--scara", "1.5", "--marire-la-copiere", url])
    # 100 CSS pixels drawn at scale 1 become 150 screen pixels.
    navhost.wait_for_picture(device.page, {
        numpy.s_[:150, :150]: RED, numpy.s_[150, :150]: BLUE, numpy.s_[:150, 150]: BLUE,
        (1000, 1000): BLUE, numpy.s_[1077:, 1917:]: RED}, "the enlarged page", 20, browser)
    end(browser)
    assert "MARIRE-LA-COPIERE 1.5" in browser.lines
    assert screen_lines(browser) == []


@pytest.mark.armhf
def test_hbbtv_copy_is_unpremultiplied(tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    url = write_page(tmp_path, box("rgba(0,0,255,0.5)", 0, 0, 100, 100) +
                     box("#f00", 200, 0, 10, 10), "body{background:transparent}")
    browser = start(device, ["--hbbtv", url])
    # The engine hands half-transparent blue over as 128,0,0,128. Under load
    # it may show frames of the page's first paint before the final one.
    navhost.wait_for_picture(device.page, {(5, 205): RED, (50, 50): argb(128, 0, 0, 255),
                                           (400, 600): 0}, "the page, un-premultiplied", 20,
                             browser)
    end(browser)
    # An HbbTV run leaves the screen clear for the receiver's own picture.
    assert (device.page() == 0).all()


def test_only_damage_is_copied_and_logged(tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    url = write_page(tmp_path, box("#0f0", 0, 0, 100, 100, 'id="a"') +
                     "<script>let n = 0; setInterval(() => { document.getElementById('a')"
                     ".style.background = ++n % 2 ? '#f00' : '#0f0'; }, 100)</script>",
                     "body{background:#00f}")
    browser = start(device, ["--cpu", url], env={"ZYN_NAV_ZONE": ""})
    wait_until(lambda: device.page()[719, 1279] == BLUE, "the page")
    # Paint a mark straight into the device memory, away from the changing box.
    mark = (400 * device.line_length + 600 * 4)
    with open(device.memory, "r+b") as memory:
        memory.seek(mark)
        memory.write(b"\x01\x02\x03\x04" * 10)
    seen = set()
    wait_until(lambda: seen.add(device.page()[50, 50]) or {RED, GREEN} <= seen,
               "the box changing")
    time.sleep(2.5)
    end(browser)
    assert device.raw()[mark:mark + 40] == b"\x01\x02\x03\x04" * 10
    zones = [e for e in browser.errors if e.startswith("ZYN-NAV ZONA")]
    assert len(zones) == 20
    assert zones[0] == "ZYN-NAV ZONA 0,0 1280x720 in tampon 1280x720"
    for line in zones[1:]:
        position, size = line.split()[2:4]
        x, y = map(int, position.split(","))
        w, h = map(int, size.split("x"))
        assert x >= 0 and y >= 0 and x + w <= 128 and y + h <= 128, line
        assert line.endswith(" in tampon 1280x720")


def test_hidden_start_leaves_the_screen_alone(tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    url = write_page(tmp_path, "", "body{background:#00f}")
    browser = start(device, ["--cpu", "--ascuns", url], env={"ZYN_NAV_ZONE": "1"})
    browser.wait_for_error("ZYN-NAV ZONA 0,0 1280x720")  # a frame has come
    time.sleep(0.5)
    end(browser)
    assert (device.page() == FILL_WORD).all()


def test_no_damage_lines_without_the_variable(tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    url = write_page(tmp_path, "", "body{background:#00f}")
    browser = start(device, ["--cpu", url], env={"ZYN_NAV_ZONE": None})
    wait_until(lambda: device.page()[719, 1279] == BLUE, "the page")
    end(browser)
    assert screen_lines(browser) == []


FRAME_COUNTER = """<!doctype html><html><body><div id="n">0</div><script>
window.addEventListener('load', () => setTimeout(() => {
  let frames = 0, start = performance.now();
  function tick(now) {
    if (now - start >= 2000) {
      fetch('/raport', {method: 'POST', body: JSON.stringify(frames)});
      return;
    }
    frames++;
    document.getElementById('n').textContent = frames;
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
}, 300));
</script></body></html>"""


@pytest.mark.parametrize("args, rate", [(["--cpu"], 25), ([], 60), (["--cpu", "--hbbtv"], 60)])
def test_engine_is_held_to_the_frame_rate(tmp_path, args, rate):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    with navhost.PageServer() as server:
        url = server.page("/", FRAME_COUNTER)
        browser = start(device, args + [url])
        frames = server.report(30)
        end(browser)
    # An animating page gets one frame a frame interval; the upper bound has
    # room for the page's own clock under load (unpaced runs reach 300 a
    # second), the lower bound only says that frames kept coming: processor
    # drawing on a busy machine (make check runs trees side by side) has
    # given 23 of 120.
    assert rate * 2 * 0.1 < frames <= rate * 2 * 1.1 + 2


@pytest.mark.armhf
@pytest.mark.parametrize("make_device, error", [
    (lambda tmp: fb.Framebuffer(tmp, bpp=16).device, "ZYN-NAV EROARE fb-bpp 16"),
    (lambda tmp: str(tmp / "fb-missing"), "ZYN-NAV EROARE fb-deschidere 2"),
    (lambda tmp: (tmp / "plain-file").write_text("x") and str(tmp / "plain-file"),
     "ZYN-NAV EROARE fb-ioctl 25"),
    (lambda tmp: fb.Framebuffer(tmp, smem_len=0).device, "ZYN-NAV EROARE fb-mmap 22"),
])
def test_framebuffer_errors_end_start_up(tmp_path, make_device, error):
    path = make_device(tmp_path)
    description = tmp_path / "fb0.txt"
    env = {"LD_PRELOAD": fb.sim_library("zyn-sim-fb"), "ZYN_FB_SIM": str(description)}
    status, lines, errors = navhost.run(["--cpu", "--fb", path, "about:blank"], env=env)
    assert status == 1
    assert "PORNIT" not in lines and "OPRIT" not in lines
    assert [e for e in errors if e.startswith("ZYN-NAV ")] == [error]
