"""The zyndtsac3 plugin as GStreamer's own tools load and run it: gst-inspect,
gst-launch pipelines and autoplugging, with DTS input made by FFmpeg's DTS
encoder at test time. The round trips compare the AC3 that the element makes,
decoded again by FFmpeg, with FFmpeg's own decode of the DTS input."""

import ctypes
import os
import re
import subprocess

import numpy as np
import pytest
import zynsim

PLUGIN_DIR = zynsim.program("dts-ac3-plugin")
PLUGIN = os.path.join(PLUGIN_DIR, "libgstzyndtsac3.so")

# The AC3 encoder's initial padding: decoded AC3 starts this many samples late.
AC3_DELAY = 256

# Tone of each channel; the fourth channel of 5.1 is the LFE.
TONES = {
    "mono": [440],
    "stereo": [440, 660],
    "quad(side)": [440, 660, 880, 1100],
    "5.0(side)": [440, 660, 880, 1100, 1320],
    "5.1(side)": [440, 660, 880, 60, 1100, 1320],
}


@pytest.fixture(scope="session")
def gst_env(tmp_path_factory):
    """Environment for GStreamer's tools: the build's plugin and a registry of
    this test run's own."""
    env = dict(os.environ)
    env["GST_PLUGIN_PATH"] = PLUGIN_DIR
    env["GST_REGISTRY"] = str(tmp_path_factory.mktemp("registry") / "registry.bin")
    env.pop("GST_DEBUG", None)
    return env


def run(argv, env, check=True, **kw):
    result = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120, **kw)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s\n%s" % (argv[0], result.returncode,
                                                           result.stdout, result.stderr))
    return result


def make_dts(path, rate, layout, seconds=2.0):
    exprs = "|".join("0.4*sin(2*PI*%d*t)" % f for f in TONES[layout])
    source = "aevalsrc=exprs=%s:s=%d:d=%s:c=%s" % (exprs, rate, seconds, layout)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:a", "dca", "-strict", "-2", "-f", "dts", str(path)], check=True, timeout=120)
    return path


def decode(path, channels):
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", str(path),
                          "-f", "f32le", "-c:a", "pcm_f32le", "-"],
                         check=True, capture_output=True, timeout=120).stdout
    return np.frombuffer(raw, dtype=np.float32).reshape(-1, channels).astype(np.float64)


def probe(path):
    out = subprocess.run(["ffprobe", "-hide_banner", "-loglevel", "error", "-show_entries",
                          "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                          "default=noprint_wrappers=1", str(path)],
                         check=True, capture_output=True, text=True, timeout=60).stdout
    return dict(line.split("=", 1) for line in out.split())


def transcode(env, source, target, element="zyndtsac3"):
    return run(["gst-launch-1.0", "-q", "filesrc", "location=%s" % source, "!", "dcaparse", "!",
                *element.split(), "!", "filesink", "location=%s" % target], env)


def snr_db(reference, signal):
    return 10 * np.log10(np.sum(reference ** 2) / np.sum((reference - signal) ** 2))


def level_db(signal):
    return 20 * np.log10(np.sqrt(np.mean(signal ** 2)))


def dominant_hz(signal, rate):
    spectrum = np.abs(np.fft.rfft(signal * np.hanning(len(signal))))
    return np.argmax(spectrum) * rate / len(signal)


def test_gst_inspect_shows_the_element_and_its_plugin(gst_env):
    out = run(["gst-inspect-1.0", "zyndtsac3"], gst_env).stdout
    lines = [re.sub(r"\s+", " ", line.strip()) for line in out.splitlines()]
    for expected in [
        "Rank primary + 1 (257)",
        "Long-name DTS recodat in AC3",
        "Klass Codec/Decoder/Audio",
        "Description Decodeaza nucleul DTS si il codeaza in AC3 pentru iesirea digitala",
        "Author Tarnwick Software pentru Zynwave",
        "Name zyndtsac3",
        "Description DTS recodat in AC3 pentru iesirea digitala",
        "Filename %s" % PLUGIN,
        "Version 1.0",
        "License GPL",
        "Source module zyndtsac3",
        "Binary package zyndtsac3",
        "+----GstZynDtsAc3",
        "SINK template: 'sink'",
        "SRC template: 'src'",
        "framed: true (gboolean)",
        "alignment: frame (string)",
        "rate: { (int)32000, (int)44100, (int)48000 } (GstValueList)",
        "channels: [ 1, 6 ] (GstIntRange)",
        "bitrate : Debitul AC3 in biti pe secunda",
        "Integer. Range: 192000 - 640000 Default: 640000",
    ]:
        assert expected in lines, expected
    assert any(line.startswith("Origin URL https://") for line in lines)
    # Sink before source, DTS in and AC3 out.
    sink, src = lines.index("SINK template: 'sink'"), lines.index("SRC template: 'src'")
    assert sink < src
    assert "audio/x-dts" in lines[sink:src] and "audio/x-ac3" in lines[src:]
    flags = lines[lines.index("bitrate : Debitul AC3 in biti pe secunda") + 1]
    assert flags == "flags: readable, writable"


def test_plugin_descriptor_names_the_gstreamer_it_was_built_against(gst_env):
    library = ctypes.CDLL(PLUGIN)
    library.gst_plugin_zyndtsac3_get_desc.restype = ctypes.POINTER(ctypes.c_int * 2)
    major, minor = library.gst_plugin_zyndtsac3_get_desc().contents
    built = run(["pkg-config", "--modversion", "gstreamer-1.0"], gst_env).stdout.strip()
    assert [major, minor] == [int(part) for part in built.split(".")[:2]]
    assert hasattr(library, "gst_plugin_zyndtsac3_register")
    assert hasattr(library, "gst_zyn_dts_ac3_get_type")
    # Nothing else of the element's is visible from outside.
    symbols = run(["nm", "-D", "--defined-only", PLUGIN], gst_env).stdout.split()
    assert sorted(s for s in symbols if s.startswith(("gst_", "zyn", "plugin_"))) == [
        "gst_plugin_zyndtsac3_get_desc", "gst_plugin_zyndtsac3_register", "gst_zyn_dts_ac3_get_type"]


@pytest.mark.parametrize("rate,layout", [(48000, "5.1(side)"), (44100, "stereo"), (32000, "mono"),
                                         (48000, "5.0(side)"), (44100, "quad(side)")])
def test_round_trip_matches_ffmpegs_decode_channel_by_channel(gst_env, tmp_path, rate, layout):
    source = make_dts(tmp_path / "in.dts", rate, layout)
    target = tmp_path / "out.ac3"
    transcode(gst_env, source, target)
    channels = len(TONES[layout])
    assert probe(target) == {"codec_name": "ac3", "sample_rate": str(rate),
                             "channels": str(channels), "bit_rate": "640000"}

    reference = decode(source, channels)
    decoded = decode(target, channels)
    # Every sample arrives, after the encoder's delay, in whole AC3 frames.
    assert len(decoded) == -(-(len(reference) + AC3_DELAY) // 1536) * 1536
    aligned = decoded[AC3_DELAY:AC3_DELAY + len(reference)]
    # The delay is where the match is best.
    best = max(range(AC3_DELAY - 3, AC3_DELAY + 4),
               key=lambda lag: snr_db(reference[:, 0], decoded[lag:lag + len(reference), 0]))
    assert best == AC3_DELAY

    for c in range(channels):
        ref, out = reference[:, c], aligned[:, c]
        assert dominant_hz(out, rate) == pytest.approx(dominant_hz(ref, rate), abs=1.0), c
        assert dominant_hz(ref, rate) == pytest.approx(TONES[layout][c], abs=1.0), c
        assert abs(level_db(out) - level_db(ref)) <= 0.5, c
        assert snr_db(ref, out) >= 30.0, c


def test_bitrate_property_sets_the_ac3_rate(gst_env, tmp_path):
    source = make_dts(tmp_path / "in.dts", 48000, "stereo", seconds=0.5)
    target = tmp_path / "out.ac3"
    transcode(gst_env, source, target, element="zyndtsac3 bitrate=192000")
    assert probe(target)["bit_rate"] == "192000"


def test_rate_that_ac3_cannot_carry_stops_the_pipeline_with_the_elements_error(gst_env, tmp_path):
    source = make_dts(tmp_path / "in.dts", 22050, "stereo", seconds=0.5)
    result = run(["gst-launch-1.0", "filesrc", "location=%s" % source, "!", "dcaparse", "!",
                  "zyndtsac3", "!", "fakesink"], gst_env, check=False)
    assert result.returncode != 0
    output = result.stdout + result.stderr
    assert ("ERROR: from element /GstPipeline:pipeline0/GstZynDtsAc3:zyndtsac3-0: "
            "Rata sunetului DTS (22050 Hz) nu exista in AC3.") in output


def test_autoplugging_prefers_the_element_for_dts_to_ac3(gst_env, tmp_path):
    source = make_dts(tmp_path / "in.dts", 48000, "5.1(side)", seconds=0.5)
    target = tmp_path / "out.ac3"
    result = run(["gst-launch-1.0", "-v", "filesrc", "location=%s" % source, "!",
                  "decodebin", "caps=audio/x-ac3", "!", "filesink", "location=%s" % target], gst_env)
    assert re.search(r"GstZynDtsAc3:zyndtsac3-0\.GstPad:src: caps = audio/x-ac3, framed=\(boolean\)true, "
                     r"alignment=\(string\)frame, rate=\(int\)48000, channels=\(int\)6", result.stdout)
    assert probe(target)["codec_name"] == "ac3"


def test_debug_category_logs_the_encoder_and_the_first_mark(gst_env, tmp_path):
    source = make_dts(tmp_path / "in.dts", 44100, "stereo", seconds=0.5)
    env = dict(gst_env, GST_DEBUG="zyndtsac3:5", GST_DEBUG_NO_COLOR="1")
    result = run(["gst-launch-1.0", "-q", "filesrc", "location=%s" % source, "!", "dcaparse", "!",
                  "zyndtsac3", "!", "fakesink"], env)
    log = [line for line in result.stderr.splitlines() if " zyndtsac3 " in line]
    assert any(line.endswith("<zyndtsac3-0> AC3 44100 Hz, 2 canale, 640000 b/s, ac3")
               and " INFO " in line for line in log), log
    # dcaparse marks its first buffer DISCONT.
    assert any(line.endswith("<zyndtsac3-0> DISCONT la 0:00:00.000000000")
               and " DEBUG " in line for line in log), log
