"""The installed zyndtsac3 plugin as the system's GStreamer finds and runs
it: in the system's plugin folder at its rank, and turning DTS into AC3 by
name after dcaparse (from the plugin's Recommends) and when decodebin picks
it."""

import re
import subprocess

import pytest

from conftest import for_test_architecture

# AC3 bit rates in kbit/s by frmsizecod / 2, and the full-range channels of
# each audio coding mode.
AC3_RATES = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640]
AC3_CHANNELS = [2, 1, 2, 3, 3, 4, 4, 5]


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, (argv, result.stdout[-2000:], result.stderr[-2000:])
    return result.stdout


@pytest.fixture(scope="module", autouse=True)
def tools():
    """The GStreamer tools that load the plugin, and its Recommends."""
    for_test_architecture("gstreamer1.0-zyndtsac3", "gstreamer1.0-tools")


def test_plugin_found_in_the_system_plugin_folder():
    out = run(["gst-inspect-1.0", "zyndtsac3"])
    fields = {m.group(1): m.group(2) for m in re.finditer(r"^\s+(Rank|Filename)\s+(.*?)\s*$", out, re.M)}
    assert fields["Rank"] == "primary + 1 (257)"
    assert re.fullmatch(r"/usr/lib/[a-z0-9_]+-linux-gnu[a-z]*/gstreamer-1\.0/libgstzyndtsac3\.so",
                        fields["Filename"]), fields


def ac3_frames(data):
    """(sample rate, kbit/s, channels) of each frame of an AC3 stream, which
    must be frames back to back from its first byte."""
    frames, at = [], 0
    while at < len(data):
        assert data[at:at + 2] == b"\x0b\x77", "no AC3 frame at byte %d" % at
        fscod, frmsizecod = data[at + 4] >> 6, data[at + 4] & 0x3f
        assert fscod == 0, "not 48 kHz"
        kbits = AC3_RATES[frmsizecod >> 1]
        bits = int.from_bytes(data[at + 5:at + 8], "big")   # bsid, bsmod, acmod, ...
        acmod = bits >> 13 & 7
        # cmixlev, surmixlev and dsurmod come before lfeon when the mode has them.
        skip = 2 * ((acmod & 1 and acmod != 1) + bool(acmod & 4) + (acmod == 2))
        lfeon = bits >> (12 - skip) & 1
        frames.append((48000, kbits, AC3_CHANNELS[acmod] + lfeon))
        at += kbits * 4   # 1536 samples at 48 kHz: 4 bytes a kbit/s
    return frames


@pytest.mark.parametrize("convert", [
    ["dcaparse", "!", "zyndtsac3"],
    ["decodebin", "caps=audio/x-ac3,framed=(boolean)true"],
])
def test_system_gstreamer_turns_dts_into_ac3(test_file, tmp_path, convert):
    out = tmp_path / "out.ac3"
    log = run(["gst-launch-1.0", "-v", "filesrc", "location=" + test_file("clip.dts"), "!",
               *convert, "!", "filesink", "location=%s" % out])
    assert "GstZynDtsAc3:zyndtsac3-0.GstPad:src: caps = audio/x-ac3" in log
    frames = ac3_frames(out.read_bytes())
    # Two seconds of 5.1 at 48 kHz, 1536 samples a frame, at the default rate.
    assert 60 <= len(frames) <= 64 and set(frames) == {(48000, 640, 6)}, frames[:3]
