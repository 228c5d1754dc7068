"""Start to first frame, zyn-navigator against cog, run in turns on one page
served from 127.0.0.1.

Both browsers are timed the same way: the page reports the wall clock from
its second animation frame, which runs only once the first frame has been
handed to the platform and reported done. For zyn-navigator the moment its
platform copied the first frame to the screen (its damage log line) is
printed as well."""

import os
import statistics
import subprocess
import sys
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


if __name__ == "__main__":
    sys.exit(main())
