"""Shared by the tests of the installed packages (debian/tests/control): the
project's test helpers from the source tree, and the files that some cases
take from outside the testbed.

Those files are the receiver's device stand-ins, built for the testbed's
architecture, and clips made by FFmpeg (tools/test_delivery_packages.py
makes them), in the folder that ZYN_TEST_FILES names: autopkgtest's
--copy=FOLDER:/var/tmp/zyn-test-files --env=ZYN_TEST_FILES=/var/tmp/zyn-test-files
brings them in. A case whose file is not there is skipped, with its name."""

import os
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
for folder in ("navigator", os.path.join("sim", "python"), "tools"):
    sys.path.insert(0, os.path.join(SOURCE, folder))

FILES = os.environ.get("ZYN_TEST_FILES", "")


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
