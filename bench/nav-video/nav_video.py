"""A 1280x720, 25 fps H.264 clip of 20 s (no sound) played through in
zyn-navigator and in cog, in turns, both at cog's headless size (800x600).

For each run: the frames shown and dropped as the page's
getVideoPlaybackQuality() counts them, and the processor time (user and
system) of the browser's whole process tree (its own process and the
engine's web and network processes with their sandbox) from the start of
playback to its end, per second of video. zyn-navigator runs in the drawing
mode that cog's headless platform uses (see `drawing`), then in processor
drawing, and in processor drawing with the 1.5 enlargement of the copy to
the screen. The last line compares zyn-navigator with cog in the same
drawing mode: medians of the runs."""

import os
import signal
import statistics
import sys
import tempfile

import navhost
import navmedia
from tree_time import TreeTime, seconds_between

ROUNDS = int(os.environ.get("NAV_VIDEO_ROUNDS", "3"))
WIDTH, HEIGHT, FPS, SECONDS = 1280, 720, 25, 20
# Seconds the clip may take beyond its length before the run counts as
# stalled.
SLACK = 15

# cog's headless platform draws the page at 800x600 and has no size setting.
ZYN_SIZE = ["--latime=800", "--inaltime=600"]

PAGE = """<!doctype html><html><head><title>video</title><style>
html, body { margin: 0; background: #000; overflow: hidden; }
video { display: block; width: 100%%; }
</style></head><body><video muted autoplay src="/clip.mp4"></video><script>
var video = document.querySelector("video"), most = {total: 0, dropped: 0}, started = false;
// The counts are kept as playback goes: read only at its end, they were
// once down to 1 frame in all (cog).
function sample() {
    var q = video.getVideoPlaybackQuality();
    if (q.totalVideoFrames >= most.total)
        most = {total: q.totalVideoFrames, dropped: q.droppedVideoFrames};
}
function post(event) {
    sample();
    fetch("/raport", {method: "POST", body: JSON.stringify(
        {event: event, time: video.currentTime, total: most.total, dropped: most.dropped})});
}
setInterval(sample, 250);
video.addEventListener("playing", function () {
    if (started)
        return;
    started = true;
    post("playing");
    setTimeout(function () { post("stalled"); }, %d);
});
video.addEventListener("ended", function () { post("ended"); });
video.addEventListener("error", function () { post("error " + video.error.code); });
</script></body></html>""" % ((SECONDS + SLACK) * 1000)

# The runs of each round, in turn: (label, zyn-navigator's options and the
# host lines its drawing set-up must send, or None for cog). The first two
# are compared.
RUNS = [
    ("zyn-navigator", ([], ["DESEN gl"])),
    ("cog", None),
    ("zyn-navigator --cpu", (["--cpu"], ["DESEN procesor"])),
    ("zyn-navigator --cpu, enlarged 1.5", (["--cpu", "--marire-la-copiere", "--scara=1.5"],
                                           ["DESEN procesor", "MARIRE-LA-COPIERE 1.5"])),
]

# Columns of processor time by process (names as /proc gives them, cut at
# 15 characters): the browser's own process apart in its main thread, where
# zyn-navigator copies each frame, draws its overlays and hands the buffer
# back, and its other threads (the engine's).
BROWSERS = ("zyn-navigator", "cog")
COLUMNS = ["main", "threads", "web", "network", "other"]
ENGINE_PROCESSES = {"WPEWebProcess": "web", "WPENetworkProce": "network"}


class Run:
    """What one play-through showed: processor seconds per second of video,
    in all and by column, and the frames."""

    def __init__(self, started, ended, before, after):
        if ended["event"] != "ended":
            sys.exit("the clip did not play through (%s at %.2f s of %d)"
                     % (ended["event"], ended["time"], SECONDS))
        played = ended["time"] - started["time"]
        self.columns = dict.fromkeys(COLUMNS, 0.0)
        for name, (total, main) in seconds_between(before, after).items():
            if name in BROWSERS:
                self.columns["main"] += main / played
                self.columns["threads"] += (total - main) / played
            else:
                self.columns[ENGINE_PROCESSES.get(name, "other")] += total / played
        self.total = sum(self.columns.values())
        self.dropped = ended["dropped"]
        self.shown = ended["total"] - ended["dropped"]


def drawing(tree):
    """How the engine's web process draws, from its environment and the
    libraries it has loaded: "gl" (painted and composited through EGL),
    "processor+gl" (painted by the processor, composited through EGL) or
    "processor"."""
    for (pid, _), (name, _, _) in tree.mark().items():
        if name == "WPEWebProcess":
            with open("/proc/%d/maps" % pid) as maps:
                egl = "libgallium" in maps.read()  # Mesa's driver: an EGL display is up
            painting = navhost.process_environment(pid).get("WEBKIT_SKIA_ENABLE_CPU_RENDERING")
            if painting == "1":
                return "processor+gl" if egl else "processor"
            return "gl" if egl else "?"
    return "?"


def play(server, pid, close):
    """Plays the clip once in the browser whose process is `pid`, then
    ends it with close(); returns the Run and how its web process draws."""
    try:
        with TreeTime(pid) as tree:
            started = server.report(timeout=60)
            before = tree.mark()
            if started["event"] != "playing":
                sys.exit("the clip did not start: %s" % started["event"])
            mode = drawing(tree)
            ended = server.report(timeout=SECONDS + SLACK + 10)
            after = tree.mark()
    finally:
        close()
    return Run(started, ended, before, after), mode


def play_zyn(server, url, options, expected):
    with navhost.start(ZYN_SIZE + options + [url]) as browser:
        for line in expected:
            browser.wait_for(line, timeout=30)
        return play(server, browser.pid, browser.end)


def play_cog(server, url):
    with navhost.Browser(["--platform=headless", url], program="cog") as cog:

        def close():
            cog.send_signal(signal.SIGTERM)
            cog.finish(10)

        return play(server, cog.pid, close)


def print_table(runs, modes):
    print("  %-36s %-13s %8s  %-20s %6s %8s" % ("", "drawing", "proc s/s", "(runs)", "shown",
                                                 "dropped"))
    for label in runs:
        times = [r.total for r in runs[label]]
        print("  %-36s %-13s %8.3f  %-20s %6d %8d" % (
            label, modes[label], statistics.median(times), " ".join("%.3f" % t for t in times),
            statistics.median_low([r.shown for r in runs[label]]),
            statistics.median_high([r.dropped for r in runs[label]])))
    print("  (drawing of the web process: gl = painted and composited through EGL, Mesa's"
          " llvmpipe here; processor+gl = painted by the processor, composited through EGL)")
    print("processor seconds per second of video by process, medians: the browser's own"
          " process in its main thread and its other threads, the engine's web and network"
          " processes, the rest (the sandbox):")
    print("  %-36s %s" % ("", " ".join("%8s" % c for c in COLUMNS)))
    for label in runs:
        print("  %-36s %s" % (label, " ".join(
            "%8.3f" % statistics.median([r.columns[c] for r in runs[label]]) for c in COLUMNS)))


def main():
    runs = {label: [] for label, _ in RUNS}
    modes = {}
    load = os.getloadavg()[0]
    with tempfile.TemporaryDirectory() as folder, navhost.PageServer() as server:
        clip = navmedia.make_clip(os.path.join(folder, "clip.mp4"), "mp4", width=WIDTH,
                                  height=HEIGHT, seconds=SECONDS, fps=FPS, sound=False)
        navmedia.serve(server, "/clip.mp4", clip, navmedia.mime_type("mp4", sound=False))
        url = server.page("/video", PAGE)
        for _ in range(ROUNDS):
            for label, zyn in RUNS:
                run, modes[label] = play_zyn(server, url, *zyn) if zyn else play_cog(server, url)
                runs[label].append(run)
    print("a %dx%d H.264 clip of %d s at %d fps (%d frames), played through %d times in each"
          " browser in turns, page 800x600:" % (WIDTH, HEIGHT, SECONDS, FPS, SECONDS * FPS,
                                               ROUNDS))
    print("  (machine load, 1 minute average: %.1f at the start, %.1f at the end, on %d"
          " processors)" % (load, os.getloadavg()[0], os.cpu_count()))
    print_table(runs, modes)
    (zyn_label, _), (cog_label, _) = RUNS[:2]
    if modes[zyn_label] != modes[cog_label]:
        print("(cog's web process draws as %r, zyn-navigator's as %r: not the same mode)"
              % (modes[cog_label], modes[zyn_label]))
    zyn, cog = runs[zyn_label], runs[cog_label]
    print("video against cog: processor time %.2f, dropped frames %d against %d" % (
        statistics.median(r.total for r in zyn) / statistics.median(r.total for r in cog),
        statistics.median_high([r.dropped for r in zyn]),
        statistics.median_high([r.dropped for r in cog])))


if __name__ == "__main__":
    sys.exit(main())
