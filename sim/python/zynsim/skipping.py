"""A pytest plugin for host test files that cannot run on this machine as
it is: their cases are skipped with one reason, which the summary shows,
and pytest ends with the status that ctest reports as skipped (the test's
SKIP_RETURN_CODE). A conftest.py imports its two hooks and calls skip_all."""

import pytest

SKIPPED = 77
WHY_SKIPPED = pytest.StashKey[str]()


def skip_all(config, items, why):
    config.stash[WHY_SKIPPED] = why
    for item in items:
        item.add_marker(pytest.mark.skip(reason=why))


def pytest_terminal_summary(terminalreporter, config):
    if WHY_SKIPPED in config.stash:
        terminalreporter.write_line(config.stash[WHY_SKIPPED])


def pytest_sessionfinish(session):
    if WHY_SKIPPED in session.config.stash:
        session.exitstatus = SKIPPED
