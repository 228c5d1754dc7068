"""zyn-navigator installed with its Recommends: the web's usual formats
play, with sound allowed to start by itself (--autoplay), and their
pictures show on the screen: H.264 with AAC in MP4, VP9 with Opus in WebM,
and fragmented MP4 appended through Media Source Extensions. Clips of
sound alone show that each sound decoder is there: without one, a clip's
picture could play while its sound is left out. Each clip that the run
brings (ZYN_TEST_FILES) is tried.

The testbed has no sound device: GStreamer's automatic audio output then
falls back to one that drops the sound, and playing goes on."""

import json

import numpy
import pytest

import navhost
import navmedia
from conftest import for_test_architecture

PAGE = """<!doctype html><html><head><style>
html,body{margin:0;height:100%%;overflow:hidden;background:#000}
video{position:absolute;left:0;top:0;width:640px;height:360px;object-fit:fill}
</style></head><body><video id="v" autoplay></video><script>
var video = document.getElementById('v'), sent = false;
function report(what) {
  if (sent) return;
  sent = true;
  fetch('/raport', {method: 'POST', body: JSON.stringify(what)});
}
video.addEventListener('error', function () { report({error: video.error.code}); });
video.addEventListener('timeupdate', function () {
  if (video.currentTime > 1) report({time: video.currentTime, muted: video.muted});
});
var segments = %s;
if (segments.length) {
  var source = new MediaSource();
  video.src = URL.createObjectURL(source);
  source.addEventListener('sourceopen', function () {
    var buffer = source.addSourceBuffer(%s), next = 0;
    function append() {
      if (next == segments.length) { source.endOfStream(); return; }
      fetch(segments[next++]).then(function (r) { return r.arrayBuffer(); })
        .then(function (data) { buffer.appendBuffer(data); });
    }
    buffer.addEventListener('updateend', append);
    append();
  });
} else {
  video.src = '/clip';
}
</script></body></html>"""


@pytest.fixture(scope="module", autouse=True)
def recommends():
    for_test_architecture("zyn-navigator")


def near(region, colour, tolerance=48):
    """Whether every pixel of a region of ARGB words is within `tolerance`
    of an 0xRRGGBB colour in each channel: video coding moves colours a
    little."""
    for shift in (16, 8, 0):
        channel = (region >> shift & 0xff).astype(int)
        if numpy.any(abs(channel - (colour >> shift & 0xff)) > tolerance):
            return False
    return True


# The clip's picture, away from its edges and from the line between halves.
SHOWN = {
    "the left half": lambda p: near(p[30:330, 30:290], navmedia.LEFT),
    "the right half": lambda p: (near(p[30:330, 350:610], navmedia.FIRST) or
                                 near(p[30:330, 350:610], navmedia.SECOND)),
}


# File, MIME type, whether it has a picture, and whether it is appended
# through Media Source Extensions.
CLIPS = [
    ("clip.mp4", navmedia.mime_type("mp4"), True, False),
    ("clip.webm", navmedia.mime_type("webm"), True, False),
    ("clip.fmp4", navmedia.mime_type("fmp4"), True, True),
    ("sound.mp4", 'audio/mp4; codecs="mp4a.40.2"', False, False),
    ("sound.webm", 'audio/webm; codecs="opus"', False, False),
]


@pytest.mark.parametrize("name, mime, picture, appended", CLIPS, ids=[c[0] for c in CLIPS])
def test_clip_plays_and_shows(navigator, test_file, tmp_path, name, mime, picture, appended):
    clip = test_file(name)
    with navhost.PageServer() as server:
        segments = []
        if appended:
            with open(clip, "rb") as f:
                data = f.read()
            for number, (offset, length) in enumerate(navmedia.mp4_segments(clip)):
                part = tmp_path / ("segment-%d" % number)
                part.write_bytes(data[offset:offset + length])
                segments.append(navmedia.serve(server, "/segment-%d" % number, str(part), mime))
        else:
            navmedia.serve(server, "/clip", clip, mime)
        browser = navigator(server.page("/", PAGE % (json.dumps(segments), json.dumps(mime))),
                            "--autoplay")
        report = server.report(timeout=120)
        assert report.get("muted") is False, report
        if picture:
            browser.wait_for_picture(str(tmp_path / "shot.ppm"), SHOWN, "the clip", timeout=60)
        assert not [line for line in browser.lines if line.startswith("EROARE")], browser.lines
        assert browser.end() == 0
