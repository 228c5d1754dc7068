"""A test file of this folder that cannot run here says why in its
WHY_SKIPPED; its cases are then skipped (zynsim.skipping)."""

from zynsim import skipping
from zynsim.skipping import pytest_sessionfinish, pytest_terminal_summary  # noqa: F401


def pytest_collection_modifyitems(config, items):
    for item in items:
        why = getattr(item.module, "WHY_SKIPPED", None)
        if why:
            skipping.skip_all(config, [item], why)
