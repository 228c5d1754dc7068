"""Start to first frame, zyn-navigator against cog, run in turns on one page
served from 127.0.0.1.

Both browsers are timed the same way: the page reports the wall clock from
its second animation frame, which runs only once the first frame has been
handed to the platform and reported done. For zyn-navigator the moment its
platform copied the first frame to the screen (its damage log line) is
printed as well.

Then one more start runs under strace, to show where the time goes: a
timeline of the browser's steps from the system calls that mark them (strace
slows the start, so its times are longer than the medians)."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import navhost

ROUNDS = int(os.environ.get("NAV_START_ROUNDS", "7"))
PAGE = """<!doctype html><html><head><title>start</title><style>
body { margin: 0; background: #1d3557; color: #f1faee; font: 48px sans-serif; }
.box { position: absolute; left: 100px; top: 200px; width: 400px; height: 200px;
       background: #e63946; }
</style></head><body><h1>Zyn</h1><div class="box"></div><script>
requestAnimationFrame(function () { requestAnimationFrame(function () {
    fetch("/raport", {method: "POST", body: JSON.stringify(Date.now())});
}); });
</script></body></html>"""


def run_zyn(url, server):
    """Returns the page's time and the time of the first copy to the screen."""
    started = time.time()
    browser = navhost.start([url], env={"ZYN_NAV_ZONE": ""})
    try:
        shown_at = server.report(timeout=30) / 1000.0
        browser.wait_for_error("ZYN-NAV ZONA", timeout=10)
        first = next(i for i, line in enumerate(browser.errors) if "ZYN-NAV ZONA" in line)
        copied = browser.error_times[first]
        browser.end()
    finally:
        browser.kill()
    return shown_at - started, copied


def run_cog(url, server):
    started = time.time()
    cog = subprocess.Popen(["cog", "--platform=headless", url], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        shown_at = server.report(timeout=30) / 1000.0
    finally:
        cog.terminate()
        try:
            cog.wait(10)
        except subprocess.TimeoutExpired:
            cog.kill()
            cog.wait(10)
    return shown_at - started


# Steps of the start and the system call that marks each: the first line
# of the trace that matches, from the browser's own process when "own".
TIMELINE = [
    ("exec", True, r"execve\(\"[^\"]*zyn-navigator"),
    ("libraries loaded, options read (JIT crash file)", True, r"openat\(.*zyn-navigator-jit-cazut"),
    ("EGL probe child started", True, r"clone\(child_stack=NULL"),
    ("probe done, drawing mode sent (DESEN)", True, r"write\(1, \"ZYN-NAV DESEN"),
    ("network process started", False, r"execve\(\"[^\"]*WPENetworkProcess"),
    ("engine set up, load started (PORNIT)", True, r"write\(1, \"ZYN-NAV PORNIT"),
    ("web process started", False, r"execve\(\"[^\"]*WPEWebProcess"),
    ("first buffer handed over and copied to the screen", True, r"write\(2, \"ZYN-NAV ZONA"),
]


def timeline(url, server):
    """Steps of one start under strace, in ms from the exec, and the page's
    own report of its second animation frame."""
    folder = tempfile.mkdtemp()
    trace = os.path.join(folder, "trace")
    try:
        browser = navhost.start(
            [url], env={"ZYN_NAV_ZONE": ""},
            wrapper=["strace", "-f", "--seccomp-bpf", "-ttt", "-o", trace,
                     "-e", "trace=execve,clone,clone3,wait4,write,openat"])
        try:
            shown_at = server.report(timeout=60) / 1000.0
            browser.wait_for_error("ZYN-NAV ZONA", timeout=10)
            browser.end()
        finally:
            browser.kill()
        with open(trace) as f:
            lines = [line.split(None, 2) for line in f]
    finally:
        shutil.rmtree(folder)
    lines = [line for line in lines if len(line) == 3]
    browser_pid = next((pid for pid, _, call in lines
                        if re.match(TIMELINE[0][2], call)), None)
    start = None
    steps = []
    for name, own, pattern in TIMELINE:
        at = next((float(when) for pid, when, call in lines
                   if (pid == browser_pid or not own) and re.match(pattern, call)), None)
        if start is None:
            start = at
        steps.append((name, (at - start) * 1000 if at is not None and start else None))
    steps.append(("page's second animation frame", (shown_at - start) * 1000 if start else None))
    return steps


def main():
    zyn_times, copy_times, cog_times = [], [], []
    with navhost.PageServer() as server:
        url = server.page("/start", PAGE)
        # One unmeasured start each: the first start on a machine loads
        # everything from disk.
        run_zyn(url, server)
        run_cog(url, server)
        for _ in range(ROUNDS):
            shown, copied = run_zyn(url, server)
            zyn_times.append(shown)
            copy_times.append(copied)
            cog_times.append(run_cog(url, server))
    zyn = statistics.median(zyn_times)
    cog = statistics.median(cog_times)
    print("start to first frame, median of %d runs each, in turns:" % ROUNDS)
    print("  zyn-navigator  %7.1f ms  (%s)" % (zyn * 1000,
                                             " ".join("%.0f" % (t * 1000) for t in zyn_times)))
    print("  cog            %7.1f ms  (%s)" % (cog * 1000,
                                             " ".join("%.0f" % (t * 1000) for t in cog_times)))
    print("  (zyn-navigator's first copy to the screen: median %.1f ms)"
          % (statistics.median(copy_times) * 1000))
    print("ratio zyn-navigator / cog: %.2f" % (zyn / cog))
    if shutil.which("strace"):
        with navhost.PageServer() as server:
            steps = timeline(server.page("/start", PAGE), server)
        print("timeline of one more start under strace (slower), ms from exec:")
        for name, at in steps:
            print("  %-52s %s" % (name, "%7.1f" % at if at is not None else "      -"))


if __name__ == "__main__":
    sys.exit(main())
