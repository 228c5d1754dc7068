"""Shared by the tests of the installed packages (debian/tests/control): the
project's test helpers from the source tree, and the files that some cases
take from outside the testbed.

Those files are the receiver's device stand-ins, built for the packages'
architecture, and clips made by FFmpeg (tools/test_delivery_packages.py
makes them), in the folder that ZYN_TEST_FILES names: autopkgtest's
--copy=FOLDER:/var/tmp/zyn-test-files --env=ZYN_TEST_FILES=/var/tmp/zyn-test-files
brings them in. A case whose file is not there is skipped, with its name."""

import os
import subprocess
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
for folder in ("navigator", os.path.join("sim", "python"), "tools"):
    sys.path.insert(0, os.path.join(SOURCE, folder))

FILES = os.environ.get("ZYN_TEST_FILES", "")

# autopkgtest's foreign-architecture mode (--test-architecture) installs
# the packages under test for that architecture, but a test's other
# Depends, @recommends@ among them, for the testbed's own.
TEST_ARCH = os.environ.get("AUTOPKGTEST_TEST_ARCH", "")
FOREIGN = bool(TEST_ARCH) and TEST_ARCH != os.environ.get("AUTOPKGTEST_TESTBED_ARCH", TEST_ARCH)


def for_test_architecture(package, *others):
    """In foreign-architecture mode, installs the Recommends of a package
    under test and other packages as apt would on a system of the packages'
    architecture (needs root); else nothing: the test's Depends have brought
    them."""
    if not FOREIGN:
        return
    recommends = subprocess.run(["dpkg-query", "-W", "-f", "${Recommends}",
                                 "%s:%s" % (package, TEST_ARCH)],
                                capture_output=True, text=True, check=True).stdout
    names = [word.split("|")[0].split()[0] for word in recommends.split(",") if word.strip()]

    def for_arch(name):
        # A package of all architectures has no name qualified by one.
        qualified = "%s:%s" % (name, TEST_ARCH)
        shown = subprocess.run(["apt-cache", "show", "--no-all-versions", qualified],
                               capture_output=True, text=True)
        return qualified if shown.returncode == 0 and shown.stdout.strip() else name

    result = subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends",
                             *[for_arch(name) for name in names + list(others)]],
                            capture_output=True, text=True, timeout=900,
                            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]


@pytest.fixture
def test_file():
    """The path of one of the files from outside, or a skip."""

    def find(name):
        path = os.path.join(FILES, name)
        if not FILES or not os.path.isfile(path):
            pytest.skip("no %s in ZYN_TEST_FILES (%r)" % (name, FILES))
        return path

    return find


# Under an emulator the engine's sandbox cannot start (its seccomp filter
# admits the emulated processor's system calls only): such a run turns it
# off with the engine's own switch (autopkgtest --env), as a user would have
# to.
SANDBOXED = not os.environ.get("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")


@pytest.fixture
def navigator():
    """Starts the installed browser on a 640x360 page (more options may
    come first); every browser started is ended with the test."""
    import test_host_commands

    started = []

    def start(address, *options):
        browser = test_host_commands.Host(["--latime", "640", "--inaltime", "360", *options,
                                           address], program="/usr/bin/zyn-navigator")
        started.append(browser)
        return browser

    yield start
    for browser in started:
        browser.kill()


def pytest_configure(config):
    # The browser's own tests mark cases that the 32-bit ARM tree runs; the
    # module whose screenshot reading these tests share carries the marks.
    config.addinivalue_line("markers", "armhf: runs in the 32-bit ARM tree too, under the emulator")
