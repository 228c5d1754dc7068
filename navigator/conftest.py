"""Shared by the browser's host tests."""

import errno
import subprocess

import pytest

import navhost
import zynsim
from zynsim import skipping
# A browser of another processor that cannot start here skips the file.
from zynsim.skipping import pytest_sessionfinish, pytest_terminal_summary  # noqa: F401


def pytest_configure(config):
    config.addinivalue_line("markers", "armhf: runs in the 32-bit ARM tree too, under the emulator")


def browser_cannot_start():
    """Why the browser of a tree built for another processor cannot start
    here, or None. It is started as it is, not through the emulator: the
    engine starts its own processes the same way, and only the kernel can
    hand those to the emulator (binfmt_misc). Any other failure to start is
    left to the tests, which then fail."""
    if not zynsim.EMULATOR:
        return None
    try:
        subprocess.run([navhost.NAVIGATOR, "--help"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    except OSError as error:
        if error.errno != errno.ENOEXEC:
            return None
        return ("skipped: the kernel cannot start %s (%s): binfmt_misc has no %s for it "
                "(tools/register-qemu-arm.sh registers qemu-arm)" %
                (navhost.NAVIGATOR, error.strerror, zynsim.EMULATOR[0]))
    return None


def pytest_collection_modifyitems(config, items):
    why = browser_cannot_start() if items else None
    if why is not None:
        skipping.skip_all(config, items, why)


@pytest.fixture
def launch():
    """launch(make, *args, **kw) starts a browser through make (navhost.start
    or a kind of navhost.Browser); those still running at the end of the test
    are killed, each by its own id."""
    started = []

    def start(make, *args, **kw):
        browser = make(*args, **kw)
        started.append(browser)
        return browser

    yield start
    for browser in started:
        browser.kill()
