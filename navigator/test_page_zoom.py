"""Page zoom as the host and the pages see it: steps by command, the zoom
kept per site in the profile's "mariri.txt", restored when a page of the
site commits, and pages wider than the screen fitted after their load."""

import json
import os
import re
import time

import pytest

import navhost
from test_host_commands import browser, ended  # noqa: F401 (fixture)
from test_host_requests import reported

SMALL = ["--cpu", "--latime", "320", "--inaltime", "240"]

# Reports the page's width in CSS pixels each time it changes: the view is
# 320 pixels wide, so at a zoom of z percent the page is 320 * 100 / z wide.
WIDTH_PAGE = """<!doctype html><html><head><style>html,body{margin:0}</style></head><body>
<div style="width:%dpx;height:10px"></div><script>
var last=-1;
setInterval(function(){
  if(innerWidth!==last){last=innerWidth;
    fetch('/raport',{method:'POST',body:JSON.stringify(innerWidth)});}
},50);
window.__zynChenar=function(){fetch('/raport',{method:'POST',body:'"chenar"'});};
</script></body></html>"""


def width_page(server, path="/z.html", width=10):
    return server.page(path, WIDTH_PAGE % width)


def wait_for_zoom(server, percent, timeout=30):
    """Waits until the page reports the width of that zoom; returns the
    widths it reported before."""
    wanted = 320 * 100 / percent
    seen = []
    deadline = time.monotonic() + timeout
    while True:
        try:
            got = server.report(max(0.1, deadline - time.monotonic()))
        except AssertionError:
            raise AssertionError("never at %d%%; widths %r" % (percent, seen))
        if isinstance(got, int) and abs(got - wanted) <= 1:
            return seen
        seen.append(got)


def zoom(host, command):
    """The "MARIRE" answers of one command."""
    answers = host.ask(command)
    assert not [l for l in answers if l.startswith("EROARE")], command
    return [l for l in answers if l.startswith("MARIRE")]


def file_lines(path):
    with open(path) as f:
        text = f.read()
    assert text == "" or text.endswith("\n")
    return sorted(text.splitlines())


def test_zoom_steps_by_command(browser):
    with navhost.PageServer() as server:
        host = browser(SMALL + [width_page(server)])
        wait_for_zoom(server, 100)
        for n, percent in [(1, 125), (1, 150), (1, 175), (1, 200), (1, 100),
                           (-5, 200), (-5, 175), (-5, 150), (-5, 125), (-5, 100)]:
            assert zoom(host, "marire-pas %d" % n) == ["MARIRE %d" % percent]
            wait_for_zoom(server, percent)
        assert zoom(host, "marire 1.3") == ["MARIRE 130"]
        wait_for_zoom(server, 130)
        assert zoom(host, "marire-pas 1") == ["MARIRE 150"]
        wait_for_zoom(server, 150)
        assert zoom(host, "marire-pas 0") == ["MARIRE 100"]
        wait_for_zoom(server, 100)

        # A zoom within 1 % of a step counts as that step; the zoom is read
        # back from the engine each time.
        cases = [
            ("0.99", 1, 125), ("1.24", 1, 150), ("1.23", 1, 125), ("1.99", 1, 100),
            ("1.01", -1, 200), ("1.02", -1, 100), ("1.26", -1, 100), ("1.27", -1, 125),
            ("2.01", -1, 175), ("2.5", -1, 200),
        ]
        for factor, n, percent in cases:
            zoom(host, "marire " + factor)
            assert zoom(host, "marire-pas %d" % n) == ["MARIRE %d" % percent], factor
        assert ended(host) == 0


@pytest.mark.parametrize("factor, percent, after_step", [
    ("nan", 50, 100), ("1e300", 300, 100), ("-inf", 50, 100), ("1.3", 130, 150),
])
def test_start_zoom_from_the_option(browser, factor, percent, after_step):
    with navhost.PageServer() as server:
        host = browser(SMALL + ["--marire", factor, width_page(server)])
        wait_for_zoom(server, percent)
        assert zoom(host, "marire-pas 1") == ["MARIRE %d" % after_step]
        wait_for_zoom(server, after_step)
        assert zoom(host, "marire-pas 0") == ["MARIRE %d" % percent]
        wait_for_zoom(server, percent)
        assert ended(host) == 0


def zoom_file(tmp_path, text):
    profile = tmp_path / "profil"
    profile.mkdir(exist_ok=True)
    (profile / "mariri.txt").write_text(text)
    return profile


def test_zoom_file_read_at_start_and_rewritten(browser, tmp_path):
    kept = ["a.ro 150", "b.ro 300", "c.ro 50", "d.ro 75", "Mare.RO 120"]
    lines = ["a.ro 110", "a.ro 150", "b.ro 300", "c.ro 50", "d.ro  +75", "Mare.RO 120",
             "e.ro 30", "f.ro 301", " g.ro 100", "h.ro", "i.ro x", "", "j.ro -100"]
    lines += ["x%d.ro 120" % i for i in range(2000 - len(lines))]
    kept += lines[-(2000 - 13):]
    lines += ["dupa%d.ro 120" % i for i in range(500)]
    text = "\n".join(lines) + "\n"
    profile = zoom_file(tmp_path, text)
    page = tmp_path / "z.html"
    page.write_text("<!doctype html><title>z</title>")
    trace = tmp_path / "trace"
    # The browser's own thread only: the engine's processes are not traced.
    wrapper = ("strace", "-qq", "-s", "4096", "-o", str(trace), "-e",
               "trace=openat,fsync,fdatasync,close,rename,renameat,renameat2")
    host = browser(SMALL + ["--date", str(profile), "file://%s" % page], wrapper=wrapper)
    host.wait_for_title("z")
    # No step, no writing.
    assert (profile / "mariri.txt").read_text() == text

    assert zoom(host, "marire-pas 1") == ["MARIRE 125"]
    assert file_lines(profile / "mariri.txt") == sorted(kept)
    assert not (profile / "mariri.txt.nou").exists()
    assert ended(host) == 0

    # The new file reached the disk before it replaced the old one.
    calls = open(trace).read()
    opened = re.search(r'openat\(.*"%s\.nou", [^)]*\)\s*=\s*(\d+)' %
                       re.escape(str(profile / "mariri.txt")), calls)
    assert opened, calls[-2000:]
    fd = opened.group(1)
    rest = calls[opened.end():]
    synced = re.search(r"\bf(data)?sync\(%s\)\s*=\s*0" % fd, rest)
    renamed = re.search(r'rename(at2?)?\(.*"%s\.nou".*"%s"' % (
        re.escape(str(profile / "mariri.txt")), re.escape(str(profile / "mariri.txt"))), rest)
    assert synced and renamed and synced.start() < renamed.start(), rest[:2000]


@pytest.mark.parametrize("options", [["--efemer"], ["--hbbtv"], []])
def test_no_zoom_file_without_a_profile_on_disk(browser, tmp_path, options):
    profile = zoom_file(tmp_path, "a.ro 150\n")
    if options:
        options = options + ["--date", str(profile)]
    with navhost.PageServer() as server:
        host = browser(SMALL + options + [width_page(server)])
        wait_for_zoom(server, 100)
        assert zoom(host, "marire-pas 1") == ["MARIRE 125"]
        assert zoom(host, "marire-pas 0") == ["MARIRE 100"]
        assert ended(host) == 0
    assert (profile / "mariri.txt").read_text() == "a.ro 150\n"
    assert not (profile / "mariri.txt.nou").exists()


def test_border_script_after_a_zoom_change_but_not_in_hbbtv_mode(browser):
    with navhost.PageServer() as server:
        host = browser(SMALL + [width_page(server)])
        wait_for_zoom(server, 100)
        assert zoom(host, "marire 1.5") == ["MARIRE 150"]
        reported(server, "chenar")
        assert ended(host) == 0

        host = browser(SMALL + ["--hbbtv", width_page(server)])
        wait_for_zoom(server, 100)
        assert zoom(host, "marire 1.5") == ["MARIRE 150"]
        seen = wait_for_zoom(server, 150)
        time.sleep(2)
        assert "chenar" not in seen + drain(server)
        assert ended(host) == 0


# --- With the load reports: zoom at commit and auto-fit ---------------------

def test_site_zoom_restored_at_commit(browser, tmp_path):
    profile = zoom_file(tmp_path, "127.0.0.1 150\n")
    with navhost.PageServer() as server:
        here = width_page(server)
        there = here.replace("127.0.0.1", "localhost")
        host = browser(SMALL + ["--date", str(profile), here])
        host.wait_for("INCARCAT", timeout=15)
        wait_for_zoom(server, 150)
        assert zoom(host, "url " + there) == []
        wait_for_zoom(server, 100)

        assert zoom(host, "marire 1.3") == ["MARIRE 130"]
        assert zoom(host, "marire-pas 1") == ["MARIRE 150"]
        assert file_lines(profile / "mariri.txt") == ["127.0.0.1 150", "localhost 150"]
        assert zoom(host, "marire-pas 0") == ["MARIRE 100"]
        assert file_lines(profile / "mariri.txt") == ["127.0.0.1 150"]
        assert zoom(host, "marire-pas -1") == ["MARIRE 200"]
        wait_for_zoom(server, 200)

        # Each commit: the site's zoom, or the default, and no "MARIRE".
        assert zoom(host, "url " + here) == []
        wait_for_zoom(server, 150)
        assert zoom(host, "url " + there) == []
        wait_for_zoom(server, 200)
        assert file_lines(profile / "mariri.txt") == ["127.0.0.1 150", "localhost 200"]
        assert ended(host) == 0


def test_site_zooms_kept_for_the_run_without_a_file(browser, tmp_path):
    with navhost.PageServer() as server:
        here = width_page(server)
        there = here.replace("127.0.0.1", "localhost")
        host = browser(SMALL + ["--efemer", "--date", str(tmp_path), "--marire", "1.2", here])
        host.wait_for("INCARCAT", timeout=15)
        wait_for_zoom(server, 120)
        assert zoom(host, "marire-pas 1") == ["MARIRE 125"]
        assert zoom(host, "url " + there) == []
        wait_for_zoom(server, 120)
        assert zoom(host, "url " + here) == []
        wait_for_zoom(server, 125)
        assert ended(host) == 0
    assert os.listdir(tmp_path) == []


def test_auto_fit_of_wide_pages(browser, tmp_path):
    profile = zoom_file(tmp_path, "localhost 125\n")
    with navhost.PageServer() as server:
        host = browser(SMALL + ["--marire-auto", "--date", str(profile),
                                width_page(server, "/a.html", 640)])
        host.wait_for("INCARCAT", timeout=15)
        # Twice as wide as the window: 50 % computed, raised to 70 %.
        wait_for_zoom(server, 70)
        # Just under the bound of 0.97: fitted to 96 %.
        assert zoom(host, "url " + width_page(server, "/b.html", 330)) == []
        wait_for_zoom(server, 96)
        # A site with a stored zoom keeps it.
        assert zoom(host, "url " + width_page(server, "/c.html", 640).replace(
            "127.0.0.1", "localhost")) == []
        wait_for_zoom(server, 125)
        # At the bound nothing changes: the next page shows the width it has.
        start = len(host.lines)
        assert zoom(host, "url " + width_page(server, "/d.html", 329)) == []
        wait_for_zoom(server, 100)
        host.wait_for("INCARCAT", 30, after=start)
        time.sleep(2)
        # The zoom set at the commit also asks the border script to measure
        # again, which the page may already have defined: "chenar" is no width.
        assert set(drain(server)) - {"chenar"} <= {320}
        assert not [l for l in host.lines if l.startswith("MARIRE")]
        assert ended(host) == 0
    # A fitted zoom is neither stored nor saved.
    assert (profile / "mariri.txt").read_text() == "localhost 125\n"

    with navhost.PageServer() as server:
        # Fitted from the zoom in force, the option's 200 %: the window is
        # 160 CSS pixels wide there and the page 1.2 times that, so the fit
        # gives 200 x 160 / 192, truncated; from 100 % it would be 83.
        host = browser(SMALL + ["--marire-auto", "--marire", "2",
                                width_page(server, "/a.html", 192)])
        host.wait_for("INCARCAT", timeout=15)
        wait_for_zoom(server, 166)
        assert ended(host) == 0


def drain(server):
    """The reports that have come and not been read."""
    found = []
    while not server.reports.empty():
        found.append(json.loads(server.reports.get()[1]))
    return found
