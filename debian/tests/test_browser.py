"""zyn-navigator installed with its Depends alone: a page drawn into its
canvas and captured, with the web process in the engine's sandbox; and
pages with video that the installed GStreamer cannot play, which cost the
page a media error and never the web process."""

import numpy

import navhost
import navmedia
from conftest import SANDBOXED

BLUE, RED = 0xff0080ff, 0xffff0000


def ancestors(pid, stop):
    """Program names of the processes between `pid` and `stop`."""
    names = []
    while pid not in (stop, 0, 1):
        with open("/proc/%d/status" % pid) as f:
            status = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
        pid = int(status["PPid"])
        if pid != stop:
            with open("/proc/%d/comm" % pid) as f:
                names.append(f.read().strip())
    return names


def test_page_drawn_into_the_canvas_and_captured(navigator, tmp_path):
    page = tmp_path / "page.html"
    page.write_text(
        "<!doctype html><html><head><style>html,body{margin:0;height:100%;overflow:hidden;"
        "background:rgb(0,128,255)}</style></head><body><div style='position:absolute;left:100px;"
        "top:50px;width:200px;height:100px;background:rgb(255,0,0)'></div></body></html>")
    browser = navigator("file://%s" % page)
    browser.wait_for("PRIMA-PAGINA", timeout=60)
    picture = browser.wait_for_picture(str(tmp_path / "shot.ppm"), {
        numpy.s_[0:360, 0:100]: BLUE,
        numpy.s_[50:150, 100:300]: RED,
        numpy.s_[200:360, 300:640]: BLUE,
    }, "the page", timeout=60)
    assert (picture.width, picture.height) == (640, 360)
    if SANDBOXED:
        assert "bwrap" in ancestors(browser.engine_process(), browser.pid)
    assert browser.end() == 0


# Each <video> reports once: "error N" with the MediaError code, or "plays".
VIDEO_PAGE = """<!doctype html><html><body>%s<script>
var seen = {}, videos = document.querySelectorAll('video');
function report(video, what) {
  if (video.id in seen) return;
  seen[video.id] = what;
  if (Object.keys(seen).length == videos.length)
    fetch('/raport', {method: 'POST', body: JSON.stringify(seen)});
}
videos.forEach(function (video) {
  video.addEventListener('error', function () { report(video, 'error ' + video.error.code); });
  video.addEventListener('timeupdate', function () {
    if (video.currentTime > 0.5) report(video, 'plays');
  });
});
</script></body></html>"""


def test_video_without_a_decoder_costs_the_page_a_media_error(navigator, test_file, tmp_path):
    with navhost.PageServer() as server:
        navmedia.serve(server, "/clip.mp4", test_file("clip.mp4"), navmedia.mime_type("mp4"))
        videos = "".join("<video id='%s' src='%s' muted autoplay></video>" % item for item in
                         [("missing", "/missing.mp4"), ("mp4", "/clip.mp4")])
        browser = navigator(server.page("/", VIDEO_PAGE % videos))
        report = server.report(timeout=60)
        # Nothing decodes H.264 without the Recommends: the page hears of it,
        # and the web process lives on.
        assert report == {"missing": "error 4", "mp4": "error 4"}, report
        assert not [line for line in browser.lines if line.startswith("EROARE")], browser.lines
        assert browser.end() == 0
