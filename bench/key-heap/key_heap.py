"""Memory kept per key stroke: zyn-navigator against the engine alone on
WPE's headless platform (key-heap, none of the browser's code), run in
turns on the same still page with the same strokes at the same pace.

The figure is the private dirty memory of the process that owns the web
view (the web process excluded), read from /proc before the strokes and a
few seconds after the last one; each is also run without keys for as long,
which shows what the time alone costs. When the growth per stroke is about
the same in both, the engine keeps it, not the browser's platform or key
code."""

import os
import subprocess
import sys
import time

import navhost
import zynsim

STROKES = int(os.environ.get("KEY_HEAP_STROKES", "10000"))
INTERVAL_MS = 2
SETTLE_S = 3
PAGE = "<!doctype html><html><body><p>still</p></body></html>"
HBBTV = ["--hbbtv", "--hbbtv-js", "/nonexistent/zyn-hbbtv.js"]
KEY_HEAP = zynsim.program("bench", "key-heap", "key-heap")


def private_dirty_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1])
    raise AssertionError("no Private_Dirty for %d" % pid)


def run_engine_alone(keys):
    """(before, after) in KB for key-heap."""
    args = [KEY_HEAP, str(STROKES), str(INTERVAL_MS)] + ([] if keys else ["--idle"])
    done = subprocess.run(args, capture_output=True, text=True, timeout=120 + STROKES / 100)
    figures = dict(line.split() for line in done.stdout.splitlines() if line[:6] in ("before", "after "))
    if done.returncode != 0 or len(figures) != 2:
        sys.exit("key-heap failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
    return int(figures["before"]), int(figures["after"])


def run_zyn(url, keys, extra=()):
    """(before, after) in KB for zyn-navigator, keys from the host's "tasta"
    (the same translation as the remote control's device)."""
    browser = navhost.start(["--cpu"] + list(extra) + [url])
    try:
        browser.wait_for("INCARCAT", timeout=60)
        time.sleep(SETTLE_S)
        before = private_dirty_kb(browser.pid)
        start = time.monotonic()
        for i in range(STROKES):
            if keys:
                browser.command("tasta 2 1\ntasta 2 0")  # KEY_1
            pause = start + (i + 1) * INTERVAL_MS / 1000.0 - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        time.sleep(SETTLE_S)
        after = private_dirty_kb(browser.pid)
        browser.end()
    finally:
        browser.kill()
    return before, after


def main():
    rows = []
    with navhost.PageServer() as server:
        url = server.page("/still", PAGE)
        rows.append(("engine alone (WPE headless), keys", run_engine_alone(True), True))
        rows.append(("zyn-navigator, keys", run_zyn(url, True), True))
        rows.append(("zyn-navigator --hbbtv, keys", run_zyn(url, True, HBBTV), True))
        rows.append(("engine alone (WPE headless), no keys", run_engine_alone(False), False))
        rows.append(("zyn-navigator, no keys", run_zyn(url, False), False))

    print("private dirty memory of the process that owns the web view, KB; %d strokes "
          "of the digit 1, %d ms apart, on a still page" % (STROKES, INTERVAL_MS))
    print("%-40s %8s %8s %8s %13s" % ("", "before", "after", "growth", "bytes/stroke"))
    per_stroke = {}
    for name, (before, after), keys in rows:
        per_stroke[name] = (after - before) * 1024.0 / STROKES
        print("%-40s %8d %8d %8d %13s" % (name, before, after, after - before,
                                          "%.0f" % per_stroke[name] if keys else "-"))
    engine = per_stroke["engine alone (WPE headless), keys"]
    if engine <= 0:
        print("the engine alone kept nothing per stroke")
        return
    for name in ("zyn-navigator", "zyn-navigator --hbbtv"):
        print("%s / engine alone, per stroke: %.2f" % (name, per_stroke[name + ", keys"] / engine))


if __name__ == "__main__":
    main()
