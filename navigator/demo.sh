#!/usr/bin/env bash
# The browser shows a sample page on the framebuffer stand-in; what reached
# the framebuffer is written as PNG: once as drawn (1280 x 720), once with
# the 1.5 times enlargement while copying (1920 x 1080). The host's
# "captura" command also writes the first screen as PAM, shown as PNG too.
# A last picture shows the browser's overlays over the page: the focus
# border around a text field, the field's label and the volume display.
set -euo pipefail
build=$(cd "$1" && pwd) out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/page.html" <<'PAGE'
<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; overflow: hidden; font-family: sans-serif; }
body { background: linear-gradient(160deg, #0b2545 0%, #13315c 55%, #8da9c4 100%); color: #eef4ed; }
header { padding: 40px 64px 0; font-size: 54px; font-weight: bold; }
p { margin: 12px 64px 32px; font-size: 26px; max-width: 900px; }
.tiles { display: flex; gap: 28px; margin: 0 64px; }
.tile { width: 260px; height: 200px; border-radius: 18px; padding: 20px; box-sizing: border-box;
        font-size: 28px; font-weight: bold; box-shadow: 0 8px 24px rgba(0,0,0,.4); }
.a { background: #e63946; } .b { background: #f4a261; color: #222; }
.c { background: #2a9d8f; } .d { background: rgba(255,255,255,.25); }
footer { position: absolute; bottom: 28px; left: 64px; font-size: 22px; opacity: .8; }
input { position: absolute; left: 64px; top: 490px; width: 520px; height: 44px; font-size: 24px;
        border-radius: 6px; border: 0; padding: 0 10px; outline: none; }
#corner { position: absolute; right: 0; bottom: 0; width: 8px; height: 8px; background: #ff00ff; }
</style></head><body>
<header>zyn-navigator</header>
<p>This page was drawn by WPE WebKit, handed to the browser's own WPE platform in shared
memory and copied into the framebuffer stand-in's memory.</p>
<div class="tiles">
  <div class="tile a">Știri</div><div class="tile b">Vreme</div>
  <div class="tile c">Filme</div><div class="tile d">Aplicații</div>
</div>
<footer>1280 × 720 CSS pixels · 32 bits a pixel · B, G, R, A in memory</footer>
<div id="corner"></div>
</body></html>
PAGE
# The same page with a text field that has the focus.
sed 's|<div id="corner">|<input id="search" placeholder="Caută" autofocus><div id="corner">|' \
    "$work/page.html" >"$work/page-field.html"

cd "$here/.."
ZYN_BUILD=$build PYTHONPATH=sim/python:navigator python3 - "$work" "$out" <<'SCRIPT'
import base64, os, sys, time
import numpy
import navhost
from zynsim import fb

work, out = sys.argv[1], sys.argv[2]
MAGENTA = fb.argb(255, 255, 0, 255)
os.makedirs(work + "/overlays")


def pam_words(path):
    """A PAM screenshot (R, G, B, A samples) as ARGB words."""
    head, data = open(path, "rb").read().split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if line)
    width, height = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
    s = numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, width, 4).astype(numpy.uint32)
    return (s[:, :, 3] << 24) | (s[:, :, 0] << 16) | (s[:, :, 1] << 8) | s[:, :, 2]


for name, (xres, yres), args in [
        ("navigator-screen.png", (1280, 720), ["--cpu"]),
        ("navigator-screen-1.5x.png", (1920, 1080), ["--cpu", "--scara", "1.5",
                                                      "--marire-la-copiere"])]:
    device = fb.Framebuffer(work, xres=xres, yres=yres)
    browser = navhost.start(["--fb", device.device] + args + ["file://%s/page.html" % work],
                            env=dict(device.env, LD_PRELOAD=device.preload))
    deadline = time.monotonic() + 30
    while device.page()[yres - 1, xres - 1] != MAGENTA:
        if time.monotonic() > deadline or browser.proc.poll() is not None:
            browser.kill()
            sys.exit("the page did not reach the framebuffer: %r %r"
                     % (browser.lines, browser.errors[-5:]))
        time.sleep(0.1)
    time.sleep(1)  # fonts and shadows settle
    fb.write_png("%s/%s" % (out, name), device.page())
    if xres == 1280:
        capture = "%s/navigator-captura.pam" % out
        browser.proc.stdin.write(("captura %s\n" % capture).encode())
        browser.proc.stdin.flush()
        browser.wait_for("CAPTURA scrisa")
        fb.write_png("%s/navigator-captura.png" % out, pam_words(capture))
    browser.end()
    print("%s: %dx%d framebuffer, browser lines %s"
          % (name, xres, yres, " | ".join(browser.lines)))

# Overlays: rounded focus border, the "scrie" label (its text comes from the
# host, as option text) and the volume display.
FRAME = fb.argb(255, 245, 184, 61)
label = base64.b64encode("Apăsați OK pentru tastatură".encode()).decode()
device = fb.Framebuffer(work + "/overlays", xres=1280, yres=720)
browser = navhost.start(["--fb", device.device, "--cpu", "--chenar", "--chenar-forma", "rotunjit",
                         "--chenar-puls", "oprit", "--text", "scrie=" + label,
                         "file://%s/page-field.html" % work],
                        env=dict(device.env, LD_PRELOAD=device.preload))
deadline = time.monotonic() + 30
while device.page()[719, 1279] != MAGENTA:
    if time.monotonic() > deadline or browser.proc.poll() is not None:
        browser.kill()
        sys.exit("the page did not reach the framebuffer: %r" % browser.lines)
    time.sleep(0.1)
browser.proc.stdin.write(b"volum 65 0 60000\n")
browser.proc.stdin.flush()
browser.wait_for("VOLUM 65 0")
# The label shows once the browser reports the focused field's kind.
deadline = time.monotonic() + 10
while not (device.page()[720 - 24 - 36] == FRAME).any() and time.monotonic() < deadline:
    time.sleep(0.1)
time.sleep(1)
screen = device.page()
fb.write_png("%s/navigator-overlays.png" % out, screen)
browser.end()
print("navigator-overlays.png: border %s, label %s, volume display %s"
      % ("yes" if (screen[470:560, 50:620] == fb.argb(255, 255, 190, 40)).any() else "no",
         "yes" if (screen[720 - 24 - 36] == FRAME).any() else "no (field kind not reported)",
         "yes" if screen[30, 1280 - 315 - 40] == FRAME else "no"))
SCRIPT
