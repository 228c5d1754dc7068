"""The Debian packages of one architecture (ZYN_DELIVERY_ARCH) tried as a
user installs them, by their own tests (debian/tests/control), which
autopkgtest runs through its chroot backend in an overlay above the kept
clean system of this machine's architecture (tools/with-clean-system.sh),
with the packages' architecture added when it is another: apt installs
them from their files with what a test's Depends bring from the archive.
The files that some cases take from outside come along: the device
stand-ins built for that architecture and clips made by this machine's
FFmpeg. The programs of another architecture than this machine's run under
its emulator (binfmt_misc), without the web process's sandbox.

The backend: autopkgtest's unshare backend cannot start inside the root,
which is entered with chroot, and the kernel gives a chrooted process no
user namespace; the chroot backend needs none."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import delivery

sys.path.insert(0, os.path.join(delivery.CHECKOUT, "navigator"))
sys.path.insert(0, os.path.join(delivery.CHECKOUT, "dts-ac3-plugin"))
import navmedia  # noqa: E402
from test_zyndtsac3 import make_dts  # noqa: E402

ARCH = os.environ.get("ZYN_DELIVERY_ARCH", delivery.NATIVE)
EMULATED = ARCH != delivery.NATIVE
# The tree whose stand-ins are built for this architecture.
STAND_INS = os.environ.get("ZYN_DELIVERY_STAND_INS", os.path.join(delivery.CHECKOUT, "build", "sim"))
DEBS = delivery.package_files(ARCH)
# The tests come with the source package, which this machine's build makes.
SOURCE_PACKAGE = os.path.join(delivery.PACKAGES, delivery.NATIVE, "zyn_%s.dsc" % delivery.VERSION)
CONTROL = os.path.join(delivery.CHECKOUT, "debian", "tests", "control")

# The emulator that binfmt_misc must hold for a system of another architecture.
EMULATOR = {"armhf": "qemu-arm"}.get(ARCH) if EMULATED else None
# Under the emulator the engine's seccomp filter, which admits this
# architecture's system calls only, would stop bwrap and the emulator; the
# browser's waits are stretched as in build-armhf/.
EMULATED_ENV = ["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", "ZYN_NAV_TIME_FACTOR=4"]
# Where the files from outside lie in the testbed (debian/tests/conftest.py).
FILES_INSIDE = "/var/tmp/zyn-test-files"
# autopkgtest's summary: one line a test, its name and its verdict.
SUMMARY_LINE = re.compile(r"^(\S+)\s+(PASS|FAIL|SKIP|FLAKY)\b(.*)$")


def package_tests():
    """The tests of debian/tests/control, in their order."""
    with open(CONTROL) as f:
        return re.findall(r"^Features:.*\btest-name=([^\s,]+)", f.read(), re.M)


def why_skipped():
    """Why this machine cannot try the packages now, or None; ctest shows
    the file as skipped (tools/conftest.py)."""
    missing = [os.path.basename(path) for path in [SOURCE_PACKAGE, *DEBS.values()]
               if not os.path.exists(path)]
    if missing:
        return ("skipped: no packages to try (%s); tools/packages.sh or make packages "
                "builds them" % ", ".join(missing))
    if EMULATED and not os.path.exists("/proc/sys/fs/binfmt_misc/%s" % EMULATOR):
        return ("skipped: binfmt_misc has no %s for the %s system "
                "(tools/register-qemu-arm.sh registers qemu-arm)" % (EMULATOR, ARCH))
    return None


WHY_SKIPPED = why_skipped()


def make_sound(path, kind):
    """Four seconds of a tone alone, coded and stored as the clips of that
    kind code and store their sound."""
    _, sound, container, _ = navmedia.KINDS[kind]
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=4", *sound, "-ac", "2",
                    *container, str(path)], check=True, timeout=120)


@pytest.fixture(scope="module")
def test_files(tmp_path_factory):
    """The files that the tests take from outside: the stand-ins, a DTS
    clip, and the media clips; under the emulator one small MP4 alone."""
    folder = tmp_path_factory.mktemp("files-" + ARCH)
    for name in ("libzyn-sim-dvb.so", "libzyn-sim-qz2.so"):
        shutil.copyfile(os.path.join(STAND_INS, name), folder / name)
    make_dts(folder / "clip.dts", 48000, "5.1(side)")
    if EMULATED:
        navmedia.make_clip(folder / "clip.mp4", "mp4", width=320, height=180, seconds=3)
    else:
        for kind in ("mp4", "webm", "fmp4"):
            navmedia.make_clip(folder / ("clip." + kind), kind)
        for kind in ("mp4", "webm"):
            make_sound(folder / ("sound." + kind), kind)
    return folder


def run_autopkgtest(system, names, files, work, options):
    """Runs those tests with autopkgtest in one overlay of the clean system;
    returns each one's summary line and the end of the log, by name."""
    work.mkdir()
    env = EMULATED_ENV if EMULATED else []
    command = [os.path.join(delivery.TOOLS, "with-clean-system.sh"), system, str(work / "testbed"),
               "autopkgtest", *["--test-name=" + name for name in names], *options,
               "--summary-file", str(work / "summary"), "--output-dir", str(work / "out"),
               "--copy", "%s:%s" % (files, FILES_INSIDE), "--env", "ZYN_TEST_FILES=" + FILES_INSIDE,
               *["--env=" + e for e in env], SOURCE_PACKAGE, *DEBS.values(),
               "--", "chroot", str(work / "testbed" / "merged")]
    try:
        result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                timeout=2000)
    finally:
        # What apt installed there, hundreds of megabytes.
        shutil.rmtree(work / "testbed", ignore_errors=True)
    summary = (work / "summary").read_text() if (work / "summary").exists() else ""
    lines = {m.group(1): m.group(0) for m in map(SUMMARY_LINE.match, summary.splitlines()) if m}
    log = work / "out" / "log"
    tail = log.read_text(errors="replace")[-12000:] if log.exists() else result.stderr[-12000:]
    return {name: (lines.get(name, ""), "autopkgtest ended %d; its log ends:\n%s" %
                   (result.returncode, tail)) for name in names}


@pytest.fixture(scope="module")
def results(test_files, tmp_path_factory):
    """Every test's summary line and log. They run one after the other in
    one testbed, in the control file's order: apt installs the engine and
    its libraries once, and each test adds what its own Depends bring
    (debian/tests/control says why the order counts). Packages of another
    architecture are tested as autopkgtest tests a foreign architecture: in
    this machine's clean system with that architecture added, where apt,
    dpkg and the tests' own tools run natively, and the packages' programs
    under the emulator (apt and dpkg under the emulator take minutes for
    each install)."""
    made = subprocess.run([os.path.join(delivery.TOOLS, "make-clean-system.sh"), delivery.NATIVE],
                          capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    options = ["--test-architecture=" + ARCH] if EMULATED else []
    work = tmp_path_factory.mktemp("autopkgtest-" + ARCH)
    return run_autopkgtest(made.stdout.strip(), package_tests(), test_files, work / "run", options)


@pytest.mark.parametrize("name", package_tests())
def test_package_test_passes(results, name):
    summary, log = results[name]
    match = SUMMARY_LINE.match(summary)
    assert match and match.group(1) == name and match.group(2) == "PASS", \
        "%s: %r\n%s" % (name, summary, log)
