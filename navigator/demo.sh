#!/usr/bin/env bash
# The browser shows a sample page on the framebuffer stand-in; what reached
# the framebuffer is written as PNG: once as drawn (1280 x 720), once with
# the 1.5 times enlargement while copying (1920 x 1080). The host's
# "captura" command also writes the first screen as PAM, shown as PNG too.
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

cd "$here/.."
ZYN_BUILD=$build PYTHONPATH=sim/python:navigator python3 - "$work" "$out" <<'SCRIPT'
import sys, time
import numpy
import navhost
from zynsim import fb

work, out = sys.argv[1], sys.argv[2]
MAGENTA = fb.argb(255, 255, 0, 255)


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
SCRIPT
