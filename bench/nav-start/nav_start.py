"""Start to first frame, zyn-navigator against cog, run in turns on one page
served from 127.0.0.1.

Both browsers are timed the same way: the page reports the wall clock from
its second animation frame, which the engine runs once the first frame has
been drawn, and the time since its first animation frame (the drawing of the
first frame). For zyn-navigator the moment its platform copied the first frame
to the screen (its damage log line) is printed as well.

Then a few more starts of each, with the engine's own log on, give the
timeline: where the time goes, step by step, in both browsers (medians).
zyn-navigator's earliest step comes from the system calls of its own process
in one more start under strace, which slows that start a little."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import navhost

ROUNDS = int(os.environ.get("NAV_START_ROUNDS", "7"))
TIMELINE_ROUNDS = int(os.environ.get("NAV_START_TIMELINE_ROUNDS", "3"))
PAGE = """<!doctype html><html><head><title>start</title><style>
body { margin: 0; background: #1d3557; color: #f1faee; font: 48px sans-serif; }
.box { position: absolute; left: 100px; top: 200px; width: 400px; height: 200px;
       background: #e63946; }
</style></head><body><h1>Zyn</h1><div class="box"></div><script>
requestAnimationFrame(function () {
    var first = performance.now();
    requestAnimationFrame(function () {
        fetch("/raport", {method: "POST",
                          body: JSON.stringify([Date.now(), performance.now() - first])});
    });
});
</script></body></html>"""

# cog's headless platform draws the page at 800x600 and has no size setting;
# zyn-navigator draws it at the same size, as a page of twice the pixels
# takes the engine longer to draw the first time (20 to 50 ms more here).
ZYN_SIZE = ["--latime=800", "--inaltime=600"]

# Channels of the engine's log that mark the steps below; few lines, so the
# log hardly slows a start.
ENGINE_LOG = "Process,Loading"

# Steps of a start, in order: (name, where it comes from). "log:" is a line
# of the engine's log (either browser), "host:" a host message and "error:"
# a standard error line of zyn-navigator, "trace:" a system call of its own
# process in one more start under strace (the probe's fork follows the options
# at once); "served" is the page request reaching the server, "first-frame"
# and "frame" come from the page's report.
STEPS = [
    ("libraries loaded, options read, EGL probe started *", r"trace:clone\(child_stack=NULL"),
    ("probe done, drawing mode sent (DESEN)", "host:DESEN "),
    ("engine set up, load started (PORNIT)", "host:PORNIT"),
    ("web process launched", "log:WebPageProxy::launchProcess:"),
    ("web process up, connected to the browser", "log:WebProcessProxy::didFinishLaunching:"),
    ("web process set up (libraries, EGL display)", "log:WebProcess::initializeWebProcess:"),
    ("page requested from the server", "served"),
    ("page committed", "log:WebPageProxy::didCommitLoadForFrame:"),
    ("page loaded", "log:WebPageProxy::didFinishLoadForFrame:"),
    ("page's first animation frame", "first-frame"),
    ("page's second animation frame (first frame drawn)", "frame"),
    ("first buffer handed over, copied to the screen", "error:ZYN-NAV ZONA"),
]


class StartPage:
    """The page, served with the time of its first request."""

    def __init__(self, server):
        self.requested = None
        self.url = server.route("/start", self.serve)

    def serve(self, handler):
        if self.requested is None:
            self.requested = time.time()
        body = PAGE.encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)


class Start:
    """What one start showed, in seconds from the start: the page's second
    and first animation frames, the page's request, and the lines of
    standard error and (zyn-navigator) the host messages with their times."""

    def __init__(self, started, report, requested):
        shown_at, drawing = report
        self.frame = shown_at / 1000.0 - started
        self.first_frame = self.frame - drawing / 1000.0
        self.requested = requested - started
        self.errors = []
        self.host = []


def run_zyn(page, server, env=None, wrapper=()):
    """One start of zyn-navigator: the Start, its first copy to the screen
    (seconds from the start) and the browser's process id."""
    page.requested = None
    full_env = {"ZYN_NAV_ZONE": ""}
    full_env.update(env or {})
    started = time.time()
    browser = navhost.start(ZYN_SIZE + [page.url], env=full_env, wrapper=wrapper)
    try:
        report = server.report(timeout=30)
        browser.wait_for_error("ZYN-NAV ZONA", timeout=10)
        first = next(i for i, line in enumerate(browser.errors) if "ZYN-NAV ZONA" in line)
        copied = browser.error_times[first]
        browser.end()
    finally:
        browser.kill()
    start = Start(started, report, page.requested)
    start.errors = list(zip(browser.error_times, browser.errors))
    start.host = list(zip(browser.times, browser.lines))
    return start, copied


def run_cog(page, server, env=None):
    """One start of cog: the Start, with standard error read only when an
    environment of its own is given."""
    page.requested = None
    full_env = dict(os.environ)
    full_env.update(env or {})
    lines = []
    started = time.time()
    cog = subprocess.Popen(["cog", "--platform=headless", page.url], env=full_env,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE if env else subprocess.DEVNULL)

    def read_errors():
        for raw in cog.stderr:
            lines.append((time.time() - started, raw.decode(errors="replace")))

    reader = threading.Thread(target=read_errors, daemon=True)
    if env:
        reader.start()
    try:
        report = server.report(timeout=30)
    finally:
        cog.terminate()
        try:
            cog.wait(10)
        except subprocess.TimeoutExpired:
            cog.kill()
            cog.wait(10)
    if env:
        reader.join(5)
    start = Start(started, report, page.requested)
    start.errors = lines
    return start


def first_match(pattern, lines):
    return next((at for at, line in lines if pattern in line), None)


def early_steps(page, server):
    """Seconds from the exec to the system calls of the browser's own process
    that mark its early steps, from one start under strace (which stops the
    browser at those calls only, and at new processes and threads)."""
    folder = tempfile.mkdtemp()
    try:
        trace = os.path.join(folder, "trace")
        run_zyn(page, server, wrapper=["strace", "-f", "--seccomp-bpf", "-ttt", "-o", trace,
                                       "-e", "trace=execve,clone"])
        with open(trace) as f:
            lines = [line.split(None, 2) for line in f]
    finally:
        shutil.rmtree(folder)
    lines = [line for line in lines if len(line) == 3]
    own, exec_at = next(((pid, float(when)) for pid, when, call in lines
                         if call.startswith("execve(") and "zyn-navigator" in call),
                        (None, 0.0))
    return [(float(when) - exec_at, call) for pid, when, call in lines if pid == own]


def steps_of_start(start, calls=()):
    """Seconds from the start for every step seen in one start."""
    found = {}
    for name, source in STEPS:
        kind, _, what = source.partition(":")
        at = None
        if kind == "log" or kind == "error":
            at = first_match(what, start.errors)
        elif kind == "host":
            at = first_match(what, start.host)
        elif kind == "trace":
            at = next((t for t, call in calls if re.match(what, call)), None)
        elif kind == "served":
            at = start.requested
        elif kind == "first-frame":
            at = start.first_frame
        elif kind == "frame":
            at = start.frame
        if at is not None:
            found[name] = at
    return found


def timeline(page, server):
    """The steps of a few logged starts of each browser."""
    zyn_steps, cog_steps = [], []
    env = {"WEBKIT_DEBUG": ENGINE_LOG}
    calls = early_steps(page, server) if shutil.which("strace") else []
    for _ in range(TIMELINE_ROUNDS):
        zyn_steps.append(steps_of_start(run_zyn(page, server, env)[0], calls))
        cog_steps.append(steps_of_start(run_cog(page, server, env)))
    return zyn_steps, cog_steps


def median_of(steps, name):
    values = [s[name] for s in steps if name in s]
    return statistics.median(values) * 1000 if values else None


def print_timeline(zyn_steps, cog_steps):
    print("timeline, median of %d logged starts each, ms from the start:" % TIMELINE_ROUNDS)
    print("  %-50s %9s %9s %9s" % ("", "zyn", "cog", "zyn-cog"))
    for name, _ in STEPS:
        zyn = median_of(zyn_steps, name)
        cog = median_of(cog_steps, name)
        cells = ["%9.1f" % v if v is not None else "        -" for v in (zyn, cog)]
        diff = "%+9.1f" % (zyn - cog) if zyn is not None and cog is not None else "         "
        print("  %-50s %s %s %s" % (name, cells[0], cells[1], diff))
    # The web process phase, step to step, where both browsers log the same.
    phases = [("launched -> set up", "web process launched",
               "web process set up (libraries, EGL display)"),
              ("set up -> page requested", "web process set up (libraries, EGL display)",
               "page requested from the server"),
              ("page requested -> loaded", "page requested from the server", "page loaded"),
              ("loaded -> first animation frame", "page loaded", "page's first animation frame"),
              ("first animation frame -> second (drawing)", "page's first animation frame",
               "page's second animation frame (first frame drawn)")]
    print("web process phase, per start (median of the differences), ms:")
    for label, start, end in phases:
        cells = []
        for steps in (zyn_steps, cog_steps):
            values = [s[end] - s[start] for s in steps if start in s and end in s]
            cells.append(statistics.median(values) * 1000 if values else None)
        print("  %-50s %s" % (label, " ".join("%9.1f" % v if v is not None else "        -"
                                              for v in cells)))
    print("  (* from one start under strace, which slows it a little; the engine's log"
          " is on in these starts)")


def main():
    zyn_times, copy_times, cog_times = [], [], []
    with navhost.PageServer() as server:
        page = StartPage(server)
        # One unmeasured start each: the first start on a machine loads
        # everything from disk.
        run_zyn(page, server)
        run_cog(page, server)
        for _ in range(ROUNDS):
            start, copied = run_zyn(page, server)
            zyn_times.append(start.frame)
            copy_times.append(copied)
            cog_times.append(run_cog(page, server).frame)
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
        if TIMELINE_ROUNDS > 0:
            print_timeline(*timeline(page, server))
    print("(both browsers draw the page at 800x600, the size of cog's headless platform)")


if __name__ == "__main__":
    sys.exit(main())
