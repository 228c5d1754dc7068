"""Shared by the browser's host tests."""

import pytest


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
