"""A test file that cannot run here says why in WHY_SKIPPED; its cases are
then skipped and pytest ends with the status that ctest reports as skipped."""

import pytest

SKIPPED = 77
WHY_SKIPPED = pytest.StashKey[str]()


def pytest_collection_modifyitems(config, items):
    for item in items:
        why = getattr(item.module, "WHY_SKIPPED", None)
        if why:
            config.stash[WHY_SKIPPED] = why
            item.add_marker(pytest.mark.skip(reason=why))


def pytest_terminal_summary(terminalreporter, config):
    if WHY_SKIPPED in config.stash:
        terminalreporter.write_line(config.stash[WHY_SKIPPED])


def pytest_sessionfinish(session):
    if WHY_SKIPPED in session.config.stash:
        session.exitstatus = SKIPPED
