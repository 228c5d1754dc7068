"""The layer check on small trees of its own: each fault fails it with a line
that names the file, and a clean tree passes."""

import os
import subprocess
import sys

import pytest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py")

LAYERS = """# bottom to top
base:   util/ rootfile
middle: web/ net/
top:    app/ main
"""

# A clean tree: every include runs down, or sideways one way only.
CLEAN = {
    "rootfile.h": "",
    "rootfile.cpp": '#include "rootfile.h"\n#include <glib.h>\n#include <vector>\n',
    "util/text.h": "",
    "util/text.cpp": '#include "text.h"\n#include "rootfile.h"\n',
    "web/page.h": '#include "util/text.h"\n',
    "web/page.cpp": '#include "web/page.h"\n#include <util/text.h>\n',
    "net/fetch.cpp": '#include "web/page.h"\n',
    "app/run.cpp": '#include <web/page.h>\n#include "net/fetch.h"\n',
    "main.cpp": '#include "app/run.h"\n',
    "app/run.h": "",
    "net/fetch.h": "",
    # Tests may include anything.
    "util/text_test.cpp": '#include "app/run.h"\n',
}


def check(tmp_path, changes):
    files = dict(CLEAN, **changes)
    (tmp_path / "LAYERS").write_text(LAYERS)
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    result = subprocess.run([sys.executable, CHECK, str(tmp_path)], capture_output=True, text=True)
    return result.returncode, result.stdout


def test_clean_tree_passes(tmp_path):
    assert check(tmp_path, {}) == (0, "%s: every include runs down the layers of %s/LAYERS\n" %
                                   (tmp_path, tmp_path))


@pytest.mark.parametrize("changes, offence", [
    ({"util/text.cpp": '#include "web/page.h"\n'},
     "util/text.cpp (base) includes web/page.h (middle): a higher layer"),
    ({"util/text.cpp": '#include <app/run.h>\n'},
     "util/text.cpp (base) includes app/run.h (top): a higher layer"),
    ({"util/text.cpp": '#  include   <web/page.h>  // spaced\n'},
     "util/text.cpp (base) includes web/page.h (middle): a higher layer"),
    ({"web/page.h": '#include "net/fetch.h"\n'},
     "circle: net/ -> web/ -> net/ (net/fetch.cpp -> web/page.h; web/page.h -> net/fetch.h)"),
    ({"web/page.h": '#include <net/fetch.h>\n'},
     "circle: net/ -> web/ -> net/ (net/fetch.cpp -> web/page.h; web/page.h -> net/fetch.h)"),
    ({"video/frame.cpp": '#include "util/text.h"\n'},
     "video/frame.cpp: video/ is in no layer of"),
], ids=["up-quoted", "up-angle", "up-angle-spaced", "circle-quoted", "circle-angle", "no-layer"])
def test_each_fault_fails_the_check(tmp_path, changes, offence):
    status, output = check(tmp_path, changes)
    assert status == 1
    assert offence in output, output
