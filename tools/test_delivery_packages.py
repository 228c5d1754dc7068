"""The Debian packages of one architecture (ZYN_DELIVERY_ARCH), installed
with apt on a clean Debian system of that architecture, which brings every
dependency from the archive; each program then does its main job there, with
nothing from the build tree but the stand-ins and clips a case needs, and a
purge takes every file away again. Another architecture than this machine's
runs under its emulator (binfmt_misc)."""

import os
import re
import subprocess
import sys

import numpy
import pytest

import delivery

sys.path.insert(0, os.path.join(delivery.CHECKOUT, "navigator"))
import navhost  # noqa: E402

ARCH = os.environ.get("ZYN_DELIVERY_ARCH", delivery.NATIVE)
EMULATED = ARCH != delivery.NATIVE
# The tree whose stand-ins are built for this architecture.
STAND_INS = os.environ.get("ZYN_DELIVERY_STAND_INS", os.path.join(delivery.CHECKOUT, "build", "sim"))
DEBS = delivery.package_files(ARCH)
MULTIARCH = subprocess.run(["dpkg-architecture", "-a", ARCH, "-qDEB_HOST_MULTIARCH"],
                           capture_output=True, text=True, check=True).stdout.strip()

# The emulator that binfmt_misc must hold for a system of another architecture.
EMULATOR = {"armhf": "qemu-arm"}.get(ARCH) if EMULATED else None


def why_skipped():
    """Why this machine cannot try the packages now, or None; ctest shows
    the file as skipped (tools/conftest.py)."""
    missing = [os.path.basename(path) for path in DEBS.values() if not os.path.exists(path)]
    if missing:
        return ("skipped: no packages to try (%s); tools/packages.sh or make packages "
                "builds them" % ", ".join(missing))
    if EMULATED and not os.path.exists("/proc/sys/fs/binfmt_misc/%s" % EMULATOR):
        return ("skipped: binfmt_misc has no %s for the %s system "
                "(tools/register-qemu-arm.sh registers qemu-arm)" % (EMULATOR, ARCH))
    return None


WHY_SKIPPED = why_skipped()

APT_ENV = {"DEBIAN_FRONTEND": "noninteractive"}


@pytest.fixture(scope="module")
def system(tmp_path_factory):
    """The clean system with the four packages installed from their files.
    Recommends are left out, so that each program is seen to work with what
    its Depends bring."""
    clean = delivery.CleanSystem(ARCH, tmp_path_factory.mktemp("clean-" + ARCH))
    try:
        inside = [clean.put("/root/packages/" + os.path.basename(path), source=path)
                  for path in DEBS.values()]
        clean.run(["apt-get", "update", "-q"])
        clean.run(["apt-get", "install", "-y", "-q", "--no-install-recommends",
                   "-o", "Dpkg::Options::=--force-unsafe-io", *inside], env=APT_ENV,
                  timeout=1500)
        yield clean
    finally:
        clean.remove()


def test_dependencies_came_from_the_archive(system):
    status = system.run(["dpkg-query", "-W", "-f", "${Package} ${db:Status-Status}\\n",
                         *DEBS, "bubblewrap", "libgles2", "libegl1", "fonts-dejavu-core"]).stdout
    assert all(line.endswith(" installed") for line in status.splitlines()), status


def test_plugin_found_in_the_system_plugin_folder(system):
    out = system.run(["gst-inspect-1.0", "zyndtsac3"]).stdout
    fields = {m.group(1): m.group(2) for m in re.finditer(r"^\s+(Rank|Filename)\s+(.*?)\s*$", out, re.M)}
    assert fields["Rank"] == "primary + 1 (257)"
    assert fields["Filename"] == "/usr/lib/%s/gstreamer-1.0/libgstzyndtsac3.so" % MULTIARCH


@pytest.fixture(scope="module")
def clip(system, tmp_path_factory):
    """Two seconds of 5.1 DTS at 48 kHz, made by this machine's FFmpeg, and
    the DTS parser that the plugin recommends, as apt installs it by default."""
    path = tmp_path_factory.mktemp("clip") / "clip.dts"
    tones = "|".join("0.3*sin(2*PI*%d*t)" % f for f in (440, 660, 880, 60, 1100, 1320))
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=exprs=%s:s=48000:d=2:c=5.1(side)" % tones, "-c:a", "dca", "-strict",
                    "-2", "-f", "dts", str(path)], check=True, timeout=120)
    recommends = subprocess.run(["dpkg-deb", "-f", DEBS["gstreamer1.0-zyndtsac3"], "Recommends"],
                                capture_output=True, text=True, check=True).stdout
    system.run(["apt-get", "install", "-y", "-q", "--no-install-recommends",
                *[word.strip() for word in recommends.split(",")]],
               env=APT_ENV, timeout=900)
    return system.put("/root/clip.dts", source=path)


def probe(path):
    out = subprocess.run(["ffprobe", "-hide_banner", "-loglevel", "error", "-show_entries",
                          "stream=codec_name,sample_rate,channels,bit_rate", "-of",
                          "default=noprint_wrappers=1", path],
                         check=True, capture_output=True, text=True, timeout=60).stdout
    return dict(line.split("=", 1) for line in out.split())


# By name, and chosen by decodebin for DTS that has to become AC3.
@pytest.mark.parametrize("convert", [
    ["dcaparse", "!", "zyndtsac3"],
    ["decodebin", "caps=audio/x-ac3,framed=(boolean)true"],
])
def test_system_gstreamer_turns_dts_into_ac3(system, clip, convert):
    out = "/root/out-%s.ac3" % convert[0]
    result = system.run(["gst-launch-1.0", "-v", "filesrc", "location=" + clip, "!", *convert, "!",
                         "filesink", "location=" + out], timeout=600)
    assert "GstZynDtsAc3:zyndtsac3-0.GstPad:src: caps = audio/x-ac3" in result.stdout
    assert probe(system.path(out)) == {"codec_name": "ac3", "sample_rate": "48000",
                                       "channels": "6", "bit_rate": "640000"}


def ppm_words(path):
    """A P6 screenshot as rows of 0xAARRGGBB words, alpha full."""
    with open(path, "rb") as f:
        magic, size, maxval, rest = f.read().split(b"\n", 3)
    width, height = map(int, size.split())
    assert magic == b"P6" and maxval == b"255" and len(rest) == width * height * 3
    rgb = numpy.frombuffer(rest, dtype=numpy.uint8).reshape(height, width, 3).astype(numpy.uint32)
    return 0xff000000 | rgb[..., 0] << 16 | rgb[..., 1] << 8 | rgb[..., 2]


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


def test_browser_draws_a_page_into_its_canvas_and_captures_it(system):
    page = system.put("/root/page.html", text=(
        "<!doctype html><html><head><style>html,body{margin:0;height:100%;overflow:hidden;"
        "background:rgb(0,128,255)}</style></head><body><div style='position:absolute;left:100px;"
        "top:50px;width:200px;height:100px;background:rgb(255,0,0)'></div></body></html>"))
    # Under the emulator the engine's seccomp filter, which admits this
    # architecture's system calls only, would stop bwrap and the emulator.
    env = {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"} if EMULATED else {}
    browser = navhost.Browser(["--latime", "640", "--inaltime", "360", "file://" + page],
                              wrapper=system.wrapper(env), program="/usr/bin/zyn-navigator")
    try:
        browser.wait_for("PRIMA-PAGINA", timeout=60)
        shot = "/root/shot.ppm"

        def read():
            if browser.ask("captura " + shot) != ["CAPTURA scrisa"]:
                return None
            return ppm_words(system.path(shot))

        picture = navhost.wait_for_picture(read, {
            numpy.s_[0:360, 0:100]: 0xff0080ff,
            numpy.s_[50:150, 100:300]: 0xffff0000,
            numpy.s_[200:360, 300:640]: 0xff0080ff,
        }, "the page", timeout=60, browser=browser)
        assert picture.shape == (360, 640)
        if not EMULATED:
            # The web process runs in the sandbox of the engine's package.
            assert "bwrap" in ancestors(browser.engine_process(), browser.pid)
        assert browser.end() == 0
    finally:
        browser.kill()


def test_scanner_version_and_a_steps_scan_under_the_dvb_stand_in(system):
    assert system.run(["zyn-blindscan", "--versiune"]).stdout == delivery.VERSION_LINE
    stand_in = system.put("/root/stand-ins/libzyn-sim-dvb.so",
                          source=os.path.join(STAND_INS, "libzyn-sim-dvb.so"))
    receiver = system.put("/root/dvbsim/receiver.txt", text=delivery.SCAN_RECEIVER)
    os.makedirs(system.path("/root/dvbsim/root"), exist_ok=True)
    result = system.run(["zyn-blindscan", *delivery.SCAN_ARGS], env={
        "LD_PRELOAD": stand_in, "ZYN_DVBSIM": receiver, "ZYN_DVBSIM_ROOT": "/root/dvbsim/root",
        "ZYN_DVBSIM_CLOCK": "virtual"}, timeout=300)
    delivery.check_scan_lines(result.stdout)


def test_quartz2_tools_under_their_driver_stand_in(system):
    stand_in = system.put("/root/stand-ins/libzyn-sim-qz2.so",
                          source=os.path.join(STAND_INS, "libzyn-sim-qz2.so"))
    driver = system.put("/root/qz2.txt", text=delivery.QUARTZ2_DRIVER)
    env = {"LD_PRELOAD": stand_in, "ZYN_QZ2_SIM": driver}
    delivery.check_cable_answers(system.run(["zelmar_quartz2_c"], env=env, timeout=300).stderr)
    answer = system.run(["zelmar_quartz2_t", *delivery.TERRESTRIAL_ARGS], env=env).stderr
    assert answer == delivery.TERRESTRIAL_ANSWER


# Last: the packages go again.
def test_purge_leaves_none_of_their_files(system):
    listed = [p for p in system.run(["dpkg", "-L", *DEBS]).stdout.split() if p != "/."]
    system.run(["apt-get", "purge", "-y", "-q", *DEBS], env=APT_ENV)
    # What is still there: a file of theirs, or a folder no other package has.
    script = ('for p in "$@"; do [ -e "$p" ] || continue; '
              '[ -d "$p" ] && dpkg -S "$p" >/dev/null 2>&1 && continue; echo "$p"; done')
    left = system.run(["sh", "-c", script, "left", *listed]).stdout.split()
    assert left == []
    status = system.run(["dpkg-query", "-W", "-f", "${db:Status-Status}\\n", *DEBS], check=False)
    assert set(status.stdout.split()) <= {"not-installed"}
