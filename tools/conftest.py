"""A test file of this folder that cannot run here says why in its
WHY_SKIPPED; its cases are then skipped (zynsim.skipping)."""

import os
import sys

# Also for the tests that ctest runs without the host tests' environment.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sim", "python"))

from zynsim import skipping  # noqa: E402
from zynsim.skipping import pytest_sessionfinish, pytest_terminal_summary  # noqa: E402,F401


def pytest_collection_modifyitems(config, items):
    for item in items:
        why = getattr(item.module, "WHY_SKIPPED", None)
        if why:
            skipping.skip_all(config, [item], why)
