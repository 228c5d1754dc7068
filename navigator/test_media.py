"""Video and sound in the browser: clips made by FFmpeg with a picture of
known colours, served on 127.0.0.1 with byte ranges, played by pages and
read back from the framebuffer stand-in and from a sound output that
records."""

import json

import numpy
import pytest

import navhost
import navmedia
import zynsim
from zynsim import fb

# Small, short clips: what is checked is that they play, show and sound.
WIDTH, HEIGHT, SECONDS, TONE = 320, 180, 4, 440
# Where each clip is shown, in CSS pixels.
BOXES = {"mp4": (40, 60), "webm": (440, 60)}
# The ARM root has GStreamer's base and good plugins alone, so no H.264
# decoder, and the emulator decodes slowly: one WebM clip there.
SHOWN = ("webm",) if zynsim.EMULATOR else ("mp4", "webm")


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clipuri")
    return {kind: navmedia.make_clip(folder / ("clip." + kind), kind, WIDTH, HEIGHT, SECONDS,
                                     tone=TONE)
            for kind in ("mp4", "webm", "fmp4")}


@pytest.fixture(scope="module")
def server(clips):
    with navhost.PageServer() as server:
        for kind, path in clips.items():
            navmedia.serve(server, "/clip." + kind, path, navmedia.mime_type(kind))
        yield server


def page(body, script, style=""):
    """A black page without margins; `script` runs at its end and reports
    with report(value)."""
    return ("<!doctype html><html><head><style>html,body{margin:0;overflow:hidden;"
            "background:#000}video{position:absolute}%s</style></head><body>%s<script>"
            "function report(value) { fetch('/raport', {method: 'POST', "
            "body: JSON.stringify(value)}); }\n%s</script></body></html>" % (style, body, script))


def video(name, source, attributes, box=(0, 0)):
    """A video element of the clips' size at `box`; without a source, the
    page's script gives it one."""
    source = ' src="%s"' % source if source else ""
    return ('<video id="%s"%s %s style="left:%dpx;top:%dpx;width:%dpx;height:%dpx"></video>' %
            (name, source, attributes, box[0], box[1], WIDTH, HEIGHT))


def start(server, path, html, args, env=None, device=None):
    """The browser on a page of the server, drawing into the canvas or onto
    a framebuffer stand-in."""
    url = server.page(path, html)
    if device is None:
        return navhost.start(["--cpu"] + args + [url], env=env)
    full_env = dict(device.env, LD_PRELOAD=device.preload)
    full_env.update(env or {})
    return navhost.start(["--fb", device.device] + args + [url], env=full_env)


def near(words, rgb, alpha=255, tolerance=24):
    """Whether every pixel (32-bit ARGB words) is within `tolerance` of the
    colour in each channel: decoded video does not give the clip's colours
    exactly."""
    words = numpy.asarray(words, dtype=numpy.uint32)
    want = (alpha, rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff)
    return all((numpy.abs(((words >> shift) & 0xff).astype(int) - value) <= tolerance).all()
               for shift, value in zip((24, 16, 8, 0), want))


def wait_for_clip(device, browser, box, scale=1, alpha=255, background=None):
    """Waits until the screen shows the clip at `box` (CSS pixels) with its
    right half in the first colour, then in the second: the picture moves.
    Only the middle of each half is compared: scaling and chroma subsampling
    blur the edges. With a background, the pixel below the box has it."""
    x, y = box

    def area(first, last):
        return numpy.s_[int((y + HEIGHT * 0.15) * scale):int((y + HEIGHT * 0.85) * scale),
                        int((x + WIDTH * first) * scale):int((x + WIDTH * last) * scale)]

    left, right = area(0.1, 0.4), area(0.6, 0.9)
    below = (int((y + HEIGHT + 10) * scale), int((x + WIDTH / 2) * scale))
    for colour in (navmedia.FIRST, navmedia.SECOND):
        expected = {
            "the left half %06x" % navmedia.LEFT: lambda s: near(s[left], navmedia.LEFT, alpha),
            "the right half %06x" % colour: lambda s: near(s[right], colour, alpha)}
        if background is not None:
            expected[below] = background
        navhost.wait_for_picture(device.page, expected, "the clip at %s with %06x" %
                                 (box, colour), 20, browser)


# Each clip reports the time it shows when it starts playing and a second
# later; a clip that stops, stalls or is held back does not get there.
PLAYING_SCRIPT = """const times = {}, clips = document.querySelectorAll('video');
for (const clip of clips)
    clip.addEventListener('playing', () => {
        const start = clip.currentTime;
        setTimeout(() => {
            times[clip.id] = [start, clip.currentTime];
            if (Object.keys(times).length == clips.length)
                report(times);
        }, 1000);
    }, {once: true});"""


def assert_played_on(times):
    for name, (start_time, later) in times.items():
        assert later - start_time > 0.5, (name, times)


@pytest.mark.parametrize("options, screen, scale, style, alpha", [
    # options, screen size, scale of the copy, page style, alpha of the video
    pytest.param([], (1280, 720), 1, "", 255, id="gl"),
    pytest.param(["--cpu"], (1280, 720), 1, "", 255, id="procesor", marks=pytest.mark.armhf),
    pytest.param(["--cpu", "--scara", "1.5", "--marire-la-copiere"], (1920, 1080), 1.5, "", 255,
                 id="marire"),
    # A transparent page with half-transparent video: its pixels come
    # premultiplied and are copied un-premultiplied.
    pytest.param(["--hbbtv"], (1280, 720), 1,
                 "html,body{background:transparent}video{opacity:0.5}", 128, id="hbbtv"),
])
def test_clips_play_and_show_in_their_boxes(server, tmp_path, options, screen, scale, style,
                                            alpha):
    device = fb.Framebuffer(tmp_path, xres=screen[0], yres=screen[1])
    html = page("".join(video(kind, "/clip." + kind, "autoplay muted loop", BOXES[kind])
                        for kind in SHOWN), PLAYING_SCRIPT, style)
    browser = start(server, "/redare", html, options, device=device)
    background = fb.argb(255, 0, 0, 0) if alpha == 255 else 0
    for kind in SHOWN:
        wait_for_clip(device, browser, BOXES[kind], scale, alpha, background)
    times = server.report(20)
    assert browser.end() == 0
    assert_played_on(times)


MSE_SCRIPT = """const clip = document.querySelector('video'), segments = %s, seen = {};
const source = new MediaSource();
clip.src = URL.createObjectURL(source);
function buffered() {
    const all = [];
    for (let i = 0; i < clip.buffered.length; i++)
        all.push([clip.buffered.start(i), clip.buffered.end(i)]);
    return all;
}
function once(target, name) {
    return new Promise(done => target.addEventListener(name, done, {once: true}));
}
// As adaptive players do: each part fetched by its byte range and appended
// once the one before it is in.
async function append(buffer, parts) {
    for (const [offset, length] of parts) {
        const answer = await fetch('/clip.fmp4', {headers:
            {Range: 'bytes=' + offset + '-' + (offset + length - 1)}});
        buffer.appendBuffer(await answer.arrayBuffer());
        await once(buffer, 'updateend');
    }
}
source.addEventListener('sourceopen', async () => {
    try {
        const buffer = source.addSourceBuffer(%s);
        await append(buffer, segments.slice(0, %d));
        seen.first = buffered();
        clip.play();
        await once(clip, 'playing');
        await once(clip, 'waiting');
        seen.waiting = clip.currentTime;
        await append(buffer, segments.slice(%d));
        source.endOfStream();
        seen.all = buffered();
        while (clip.currentTime < seen.waiting + 0.3)
            await once(clip, 'timeupdate');
        clip.currentTime = 1;
        await once(clip, 'seeked');
        seen.seeked = clip.currentTime;
        await once(clip, 'ended');
        seen.ended = clip.currentTime;
    } catch (error) {
        seen.error = String(error);
    }
    report(seen);
});"""


def within(value, expected, tolerance=0.1):
    return abs(value - expected) <= tolerance


def test_media_source_plays_what_is_appended_and_seeks(server, clips, tmp_path):
    segments = navmedia.mp4_segments(clips["fmp4"])
    # The initialisation segment and one fragment a second: the first two
    # seconds are appended, played to their end, then the rest.
    assert len(segments) == 1 + SECONDS
    first = 2
    html = page(video("mse", None, "muted"), MSE_SCRIPT % (
        json.dumps(segments), json.dumps(navmedia.mime_type("fmp4")), 1 + first, 1 + first))
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    browser = start(server, "/mse", html, ["--cpu"], device=device)
    wait_for_clip(device, browser, (0, 0))
    seen = server.report(30)
    assert browser.end() == 0
    assert "error" not in seen, seen
    (start_time, end), = seen["first"]
    assert start_time == 0 and within(end, first), seen
    # It waits at the end of what it has, and goes on with what comes.
    assert within(seen["waiting"], end), seen
    (start_time, end), = seen["all"]
    assert start_time == 0 and within(end, SECONDS), seen
    # A seek back lands where it was asked to, and plays on to the end.
    assert within(seen["seeked"], 1, 0.05), seen
    assert within(seen["ended"], end), seen


# A clip with sound and a muted one, each started by the page once the
# engine knows that the clip has sound, and one with the autoplay attribute;
# the page also tells whether it had a user activation when it started the
# clip with sound.
POLICY_PAGE = page(
    video("sunet", "/clip.mp4", "") + video("mut", "/clip.mp4", "muted") +
    video("autoplay", "/clip.mp4", "autoplay"), """const outcomes = {};
function settle(clip, outcome) {
    const start = clip.currentTime;
    setTimeout(() => {
        outcomes[clip.id] = [outcome, clip.currentTime - start > 0.5];
        if (!outcomes.sunet || !outcomes.mut)
            return;
        const held = document.getElementById('autoplay');
        outcomes.autoplay = ['autoplay', !held.paused && held.currentTime > 0.5];
        report(outcomes);
    }, 1000);
}
for (const clip of [document.getElementById('sunet'), document.getElementById('mut')])
    clip.addEventListener('canplay', () => {
        const play = () => {
            if (clip.id == 'sunet')
                outcomes.activated = navigator.userActivation.hasBeenActive;
            clip.play().then(() => settle(clip, 'ok'), error => settle(clip, error.name));
        };
        if (clip.audioTracks.length)
            play();
        else
            clip.audioTracks.addEventListener('addtrack', play, {once: true});
    }, {once: true});""")

PLAYED = ["ok", True]


@pytest.mark.parametrize("options, expected", [
    pytest.param([], {"sunet": ["NotAllowedError", False], "mut": PLAYED,
                      "autoplay": ["autoplay", False]}, id="implicit"),
    pytest.param(["--autoplay"], {"sunet": PLAYED, "mut": PLAYED, "autoplay": ["autoplay", True]},
                 id="autoplay"),
    pytest.param(["--hbbtv"], {"sunet": PLAYED, "mut": PLAYED, "autoplay": ["autoplay", True]},
                 id="hbbtv"),
])
def test_autoplay_policy(server, options, expected):
    browser = start(server, "/politica", POLICY_PAGE, options)
    outcomes = server.report(20)
    assert browser.end() == 0
    assert {name: outcomes[name] for name in expected} == expected
    # Nothing but the page itself started its clips.
    assert outcomes["activated"] is False


def test_a_page_nobody_touched_has_no_user_activation(server):
    # With a user activation the engine would let the page start sound
    # itself; a script the browser runs in the page counts as the user's
    # gesture in the engine, so none may run while nobody touches it.
    html = page("", "addEventListener('load', () => setTimeout(() => "
                "report(navigator.userActivation.hasBeenActive), 1000));")
    browser = start(server, "/neatins", html, [])
    activated = server.report(20)
    assert browser.end() == 0
    assert activated is False


@pytest.mark.parametrize("kind", ["mp4", "webm"])
def test_sound_reaches_the_output(server, tmp_path, kind):
    output = navmedia.SoundRecorder(tmp_path)
    html = page(video(kind, "/clip." + kind, "autoplay"), PLAYING_SCRIPT)
    browser = start(server, "/sunet-" + kind, html, ["--autoplay"], env=output.env)
    assert_played_on(server.report(20))
    assert browser.end() == 0
    recorded = output.sound()
    assert recorded is not None, "nothing reached the sound output"
    rate, samples = recorded
    sounding = numpy.flatnonzero(numpy.abs(samples) > 0.02)
    assert sounding.size and (sounding[-1] - sounding[0]) / rate > 0.8, \
        "%d samples sounded" % sounding.size
    strongest = numpy.argmax(numpy.abs(numpy.fft.rfft(samples))) * rate / len(samples)
    assert abs(strongest - TONE) < 5, strongest


# Every sound output of the build root's GStreamer, and those of other
# systems: none of them is tried.
SOUND_SINKS = ("pulsesink", "pipewiresink", "alsasink", "jackaudiosink", "oss4sink",
               "osssink", "openalsink")


def test_without_a_working_sound_output_the_browser_goes_on(server, tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    html = page(video("mp4", "/clip.mp4", "autoplay loop", BOXES["mp4"]), PLAYING_SCRIPT)
    env = {"GST_PLUGIN_FEATURE_RANK": ",".join(sink + ":NONE" for sink in SOUND_SINKS)}
    browser = start(server, "/fara-sunet", html, ["--cpu", "--autoplay"], env=env,
                    device=device)
    # GStreamer then puts a sink in place that only keeps time: the clip
    # plays on, silent.
    wait_for_clip(device, browser, BOXES["mp4"])
    assert_played_on(server.report(20))
    assert browser.end() == 0


@pytest.fixture(scope="module")
def bad_server(clips, tmp_path_factory):
    """A clip whose index is cut short, one whose video nothing decodes, and
    a good clip served with a wrong type."""
    folder = tmp_path_factory.mktemp("stricate")
    with open(clips["mp4"], "rb") as f:
        whole = f.read()
    _, index, length = next(box for box in navmedia.mp4_boxes(clips["mp4"]) if box[0] == "moov")
    cut = folder / "trunchiat.mp4"
    cut.write_bytes(whole[:index + length // 2])
    silent = navmedia.make_clip(folder / "fara-sunet.mp4", "mp4", WIDTH, HEIGHT, 1, sound=False)
    with open(silent, "rb") as f:
        data = f.read()
    _, index, length = next(box for box in navmedia.mp4_boxes(silent) if box[0] == "moov")
    # The sample description names a codec of no decoder.
    unknown = folder / "necunoscut.mp4"
    unknown.write_bytes(data[:index] + data[index:index + length].replace(b"avc1", b"zyn1") +
                        data[index + length:])
    with navhost.PageServer() as server:
        navmedia.serve(server, "/trunchiat.mp4", str(cut), "video/mp4")
        navmedia.serve(server, "/necunoscut.mp4", str(unknown), "video/mp4")
        navmedia.serve(server, "/tip-gresit.mp4", clips["mp4"], "text/html")
        yield server


MEDIA_ERR_SRC_NOT_SUPPORTED = 4
BAD_MEDIA = {
    # name: (address, what the page gets)
    "lipsa": ("/lipsa.mp4", ["error", MEDIA_ERR_SRC_NOT_SUPPORTED]),
    "trunchiat": ("/trunchiat.mp4", ["error", MEDIA_ERR_SRC_NOT_SUPPORTED]),
    "fara-decodor": ("/necunoscut.mp4", ["error", MEDIA_ERR_SRC_NOT_SUPPORTED]),
    # The engine goes by the content, as other browsers do: it plays.
    "tip-gresit": ("/tip-gresit.mp4", ["playing"]),
}


def test_bad_media_reach_the_page_and_the_browser_goes_on(bad_server, tmp_path):
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    html = page("".join(video(name, address, "autoplay muted loop",
                              (40, 60) if name == "tip-gresit" else (0, 400))
                        for name, (address, _) in BAD_MEDIA.items()),
                """const outcomes = {}, clips = document.querySelectorAll('video');
for (const clip of clips) {
    const settle = outcome => {
        outcomes[clip.id] = outcome;
        if (Object.keys(outcomes).length == clips.length)
            report(outcomes);
    };
    clip.addEventListener('error', () => settle(['error', clip.error.code]), {once: true});
    clip.addEventListener('playing', () => settle(['playing']), {once: true});
}""")
    browser = start(bad_server, "/stricat", html, ["--cpu"], device=device)
    outcomes = bad_server.report(20)
    assert outcomes == {name: outcome for name, (_, outcome) in BAD_MEDIA.items()}
    # After the failures the page goes on playing and the browser drawing.
    wait_for_clip(device, browser, (40, 60))
    assert browser.end() == 0


def test_encrypted_media_is_switched_on(server):
    browser = start(server, "/eme", page("", "report('gata');"), [])
    server.report(20)
    setting = navhost.value_in_browser(
        browser, "(int) webkit_settings_get_enable_encrypted_media("
        "(void *) webkit_web_view_get_settings(run.web_view))")
    assert browser.end() == 0
    assert setting == 1
