"""The element of a cross tree against the one built for this machine: the
same DTS, made by FFmpeg at test time, goes through dcaparse and each build's
element, run by each build's own zyndtsac3-launch (the tree's under the
emulator). The AC3 frames must be the same ones; where their bytes differ,
the sound decoded from them must agree."""

import os
import re
import subprocess

import numpy as np
import pytest
import zynsim
from test_zyndtsac3 import TONES, decode, make_dts

PLUGIN = "libgstzyndtsac3.so"
SECONDS = 2.0
LAUNCH = ("dts-ac3-plugin", "zyndtsac3-launch")
# GStreamer's plugins for the tree's processor, and for this machine's.
TARGET_GST_PLUGINS = os.environ["ZYN_GST_PLUGINS"]
HOST_GST_PLUGINS = subprocess.run(["pkg-config", "--variable=pluginsdir", "gstreamer-1.0"],
                                  check=True, capture_output=True, text=True).stdout.strip()

# identity's line for each buffer that passes it.
BUFFER_LINE = re.compile(r"last-message = chain +\*+ \(\S+\) \((\d+) bytes, dts: (\S+), pts: (\S+), "
                         r"duration: (\S+), offset: (\S+), offset_end: (\S+), flags: ([0-9a-f]+)")


class Build:
    """One build's runner, with a GStreamer that sees only the plugins the
    pipelines use (a full scan is slow under the emulator) and a registry of
    the test run's own."""

    def __init__(self, tmp, name, launch, plugin, gst_plugins, emulated):
        plugins = tmp / name
        plugins.mkdir()
        for path in [plugin, os.path.join(gst_plugins, "libgstcoreelements.so"),
                     os.path.join(gst_plugins, "libgstaudioparsers.so")]:
            os.symlink(path, plugins / os.path.basename(path))
        self.launch = launch
        self.emulated = emulated
        self.env = {"GST_PLUGIN_SYSTEM_PATH": str(plugins), "GST_PLUGIN_PATH": "",
                    "GST_REGISTRY": str(tmp / (name + ".registry")),
                    # The plugin scanner would be one more emulated process.
                    "GST_REGISTRY_FORK": "no", "GST_DEBUG": ""}

    def run(self, *pipeline):
        argv = [self.launch, "-v", *pipeline]
        # The emulator takes several times as long as this machine does.
        if self.emulated:
            return zynsim.run(argv, env=self.env, timeout=180, text=True)
        return subprocess.run(argv, env=dict(os.environ, **self.env), capture_output=True, text=True, timeout=60)


@pytest.fixture(scope="session")
def builds(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("builds")
    host = Build(tmp, "host", zynsim.host_program(*LAUNCH), zynsim.host_program("dts-ac3-plugin", PLUGIN),
                 HOST_GST_PLUGINS, emulated=False)
    target = Build(tmp, "target", zynsim.program(*LAUNCH), zynsim.program("dts-ac3-plugin", PLUGIN),
                   TARGET_GST_PLUGINS, emulated=True)
    return host, target


def transcode(build, source, output, element):
    """The AC3 frames as (bytes, what identity saw of each buffer), and the
    caps that the element set on its source pad."""
    result = build.run("filesrc", "location=%s" % source, "!", "dcaparse", "!", *element.split(), "!",
                       "identity", "silent=false", "!", "filesink", "location=%s" % output)
    assert result.returncode == 0, result.stdout + result.stderr
    buffers = [match.groups() for match in BUFFER_LINE.finditer(result.stdout)]
    caps = [line.split(": caps = ")[1] for line in result.stdout.splitlines()
            if "GstZynDtsAc3:zyndtsac3-0.GstPad:src: caps = " in line]
    data = output.read_bytes()
    assert sum(int(b[0]) for b in buffers) == len(data)
    frames, at = [], 0
    for b in buffers:
        frames.append(data[at:at + int(b[0])])
        at += int(b[0])
    return frames, buffers, caps


@pytest.mark.parametrize("rate,layout,element", [(48000, "5.1(side)", "zyndtsac3"),
                                                 (44100, "stereo", "zyndtsac3 bitrate=192000"),
                                                 (32000, "mono", "zyndtsac3")])
def test_ac3_frames_match_the_host_builds(builds, tmp_path, rate, layout, element):
    host, target = builds
    source = make_dts(tmp_path / "in.dts", rate, layout, SECONDS)
    host_frames, host_buffers, host_caps = transcode(host, source, tmp_path / "host.ac3", element)
    target_frames, target_buffers, target_caps = transcode(target, source, tmp_path / "target.ac3", element)

    # Same frames, covering the clip: count, sizes, timestamps, durations,
    # offsets and flags.
    assert len(host_buffers) * 1536 >= SECONDS * rate
    assert target_buffers == host_buffers
    assert target_caps == host_caps == ["audio/x-ac3, framed=(boolean)true, alignment=(string)frame, "
                                        "rate=(int)%d, channels=(int)%d" % (rate, len(TONES[layout]))]

    if target_frames == host_frames:
        return
    # Floating point rounds differently on the two processors (the DTS
    # synthesis, the AC3 transform), so the encoder quantizes slightly other
    # values and the bytes differ from the first frame on. Decoded, the two
    # differ by 85 to 112 dB less than the sound (0.001 at most), which is
    # below the AC3 coding's own noise on these tones (43 to 83 dB less than
    # the sound). A frame lost or moved, a channel swapped or a sample
    # converted wrongly leaves a difference as large as the sound itself.
    # 70 dB keeps 15 dB of room for another processor's rounding.
    channels = len(TONES[layout])
    reference = decode(tmp_path / "host.ac3", channels)
    decoded = decode(tmp_path / "target.ac3", channels)
    assert decoded.shape == reference.shape
    for c in range(channels):
        noise = np.sum((decoded[:, c] - reference[:, c]) ** 2)
        assert noise == 0 or 10 * np.log10(np.sum(reference[:, c] ** 2) / noise) >= 70.0, c


def test_rate_that_ac3_cannot_carry_stops_both_with_the_same_error(builds, tmp_path):
    source = make_dts(tmp_path / "in.dts", 22050, "stereo", seconds=0.5)
    errors = []
    for build in builds:
        result = build.run("filesrc", "location=%s" % source, "!", "dcaparse", "!", "zyndtsac3", "!", "fakesink")
        assert result.returncode == 1
        errors.append([line for line in result.stderr.splitlines() if line.startswith("ERROR:")])
    assert errors[0] == errors[1] == ["ERROR: from element /GstPipeline:pipeline0/GstZynDtsAc3:zyndtsac3-0: "
                                      "Rata sunetului DTS (22050 Hz) nu exista in AC3."]
