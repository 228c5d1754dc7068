"""Supervision against real failures of the web engine: a crashed web
process, one ended through the engine's interface, a driver that never
finishes a frame; the crash counter kept across runs; the re-execution with
processor drawing, its command line and environment read back from /proc,
and its failure.

Every run has a private /etc (navhost.private_etc), so the JIT crash file at
its fixed path is the test's own."""

import os
import shutil
import signal
import stat
import sys
import tempfile
import time

import pytest

import navhost
from test_jit_crash_file import NAME as CRASH_FILE, run_with_private_etc
from test_jit_crash_file import enigma2  # noqa: F401 (fixture)

ACCELERATED = {"LD_LIBRARY_PATH": navhost.fake_egl_dir("working")}


def crash_web_process(browser):
    """SIGSEGV to the web process until it is gone: the engine's own fault
    handler passes over the first one that no fault caused and only then
    leaves the signal to its default action."""
    pid = browser.engine_process()
    deadline = time.monotonic() + navhost.scaled(30)
    while os.path.exists("/proc/%d" % pid):
        assert time.monotonic() < deadline, "web process %d outlived SIGSEGV" % pid
        try:
            os.kill(pid, signal.SIGSEGV)
        except ProcessLookupError:
            break
        time.sleep(0.3)
    return pid


def lines_after(browser, message):
    return browser.lines[browser.lines.index(message) + 1:]


@pytest.mark.armhf
def test_crash_under_accelerated_drawing_restarts_with_processor_drawing(tmp_path, enigma2):
    host_env = dict(ACCELERATED, JSC_jitMemoryReservationSize="4194304", JSC_useJIT=None,
                    WEBKIT_SKIA_ENABLE_CPU_RENDERING=None)
    with navhost.PageServer() as server:
        first = server.page("/unu", "<body>unu</body>")
        second = server.page("/doi", "<body>doi</body>")
        args = ["--latime", "1000", "--chenar-culoare", "verde", "--chenar-forma=rotunjit",
                "--agent-adaugat", first, first, "http://al-doilea.invalid/"]
        with navhost.start(args, env=host_env, wrapper=navhost.private_etc(tmp_path)) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            seen = browser.command("chenar 1 alb fundal gros rapid")
            browser.wait_for("CHENAR *", after=seen)
            seen = browser.command("url " + second)
            browser.wait_for("INCARCAT", timeout=30, after=seen)
            crash_web_process(browser)
            restarted = browser.wait_for("REPORNIRE procesor", timeout=30)
            browser.wait_for("PORNIT", timeout=30, after=restarted)
            browser.wait_for("PRIMA-PAGINA", timeout=30, after=restarted)
            # Still the same process, now another program image.
            new_line = navhost.process_command_line(browser.pid)
            new_env = navhost.process_environment(browser.pid)
            # The restarted run still ends on a signal.
            browser.send_signal(signal.SIGTERM)
            assert browser.finish() == 0
    lines = navhost.without_heartbeat(browser.lines)
    crash = lines.index("JIT-CADERE gl")
    assert lines[crash:crash + 2] == ["JIT-CADERE gl", "REZERVA procesor proces-web-cazut"]
    assert "OPRIT" not in lines[:lines.index("REPORNIRE procesor")]
    assert lines_after(browser, "REPORNIRE procesor")[:1] == ["DESEN procesor"]
    assert lines[-1] == "OPRIT"
    assert new_line == [navhost.NAVIGATOR, "--latime", "1000", "--agent-adaugat", first,
                        "--chenar", "--chenar-culoare", "alb", "--chenar-forma", "fundal",
                        "--chenar-grosime", "gros", "--chenar-puls", "rapid",
                        "--cpu", "--", second]
    # The restarted run starts from the host's environment, not this run's.
    assert new_env["JSC_jitMemoryReservationSize"] == "4194304"
    for name in ("JSC_useJIT", "JSC_useRegExpJIT", "JSC_useDFGJIT",
                 "WEBKIT_SKIA_ENABLE_CPU_RENDERING"):
        assert name not in new_env, name
    assert any(line.startswith("zyn-navigator: ") and
               line.endswith(" procese culese inainte de repornirea pe procesor")
               for line in browser.errors)
    # A crash under accelerated drawing is not counted.
    assert not (enigma2 / CRASH_FILE).exists() or \
        (enigma2 / CRASH_FILE).read_bytes() in (b"", b"0\n")


def run_and_crash(tmp_path, args=(), env=None):
    """One run under processor drawing whose web process crashes; returns the
    browser after its end."""
    with navhost.PageServer() as server:
        url = server.page("/p", "<body>p</body>")
        with navhost.start(["--cpu"] + list(args) + [url], env=env,
                           wrapper=navhost.private_etc(tmp_path)) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            jit = browser.engine_environment()["JSC_useJIT"]
            crash_web_process(browser)
            assert browser.finish(30) == 3
    return browser, jit


def jit_lines(browser):
    return [l for l in browser.lines if l.startswith("JIT-") or l.startswith("EROARE ")]


def test_crash_counter_across_runs(tmp_path, enigma2):
    crash_file = enigma2 / CRASH_FILE
    crash_file.write_bytes(b"12\n")

    # A clean end forgives one crash; the second digit stays.
    browser, jit = run_with_private_etc(tmp_path)
    assert (jit_lines(browser), jit, crash_file.read_bytes()) == ([], "1", b"02\n")

    browser, jit = run_and_crash(tmp_path)
    assert jit_lines(browser) == ["JIT-CADERE procesor", "JIT-REZERVA caderi 1",
                                  "EROARE proces-web"]
    assert navhost.without_heartbeat(browser.lines)[-1] == "OPRIT"
    assert crash_file.read_bytes() == b"12\n"

    browser, jit = run_and_crash(tmp_path)
    assert jit_lines(browser) == ["JIT-CADERE procesor", "JIT-REZERVA caderi 2",
                                  "EROARE proces-web"]
    assert crash_file.read_bytes() == b"22\n"

    # Two crashes: the next starts run the interpreter, and a clean end
    # changes nothing.
    browser, jit = run_with_private_etc(tmp_path)
    assert (jit_lines(browser), jit, crash_file.read_bytes()) == (
        ["JIT-REZERVA interpretor"], "0", b"22\n")

    # It crashes without the JIT too: the JIT was not to blame.
    browser, jit = run_and_crash(tmp_path)
    assert jit == "0"
    assert jit_lines(browser) == ["JIT-REZERVA interpretor",
                                  "JIT-REZERVA anulata cade-si-fara-jit", "EROARE proces-web"]
    assert crash_file.read_bytes() == b"0\n"

    browser, jit = run_with_private_etc(tmp_path)
    assert (jit_lines(browser), jit, crash_file.read_bytes()) == ([], "1", b"0\n")


@pytest.mark.parametrize("args, env", [(["--fara-jit"], None), ([], {"JSC_useJIT": "false"})])
def test_crashes_without_jit_by_choice_are_not_counted(tmp_path, enigma2, args, env):
    crash_file = enigma2 / CRASH_FILE
    crash_file.write_bytes(b"1\n")
    browser, jit = run_and_crash(tmp_path, args, env)
    assert jit == "0"
    assert jit_lines(browser) == ["EROARE proces-web"]
    assert crash_file.read_bytes() == b"1\n"


def test_crash_file_behind_a_link_is_not_written(tmp_path, enigma2):
    victim = tmp_path / "etc-upper" / "de-pastrat"
    victim.write_bytes(b"pastrat\n")
    (enigma2 / CRASH_FILE).symlink_to("/etc/de-pastrat")
    browser, _ = run_and_crash(tmp_path)
    assert jit_lines(browser) == ["JIT-CADERE procesor", "JIT-REZERVA nescris 40",
                                  "JIT-REZERVA caderi 1", "EROARE proces-web"]
    assert victim.read_bytes() == b"pastrat\n"


def test_interpreter_fall_back_survives_the_restart(tmp_path, enigma2):
    # The first run sets "JSC_useJIT" to "0" for its engine; the restarted
    # run must not take that for the host's choice, or it could never cancel
    # the fall-back.
    crash_file = enigma2 / CRASH_FILE
    crash_file.write_bytes(b"2\n")
    with navhost.PageServer() as server:
        url = server.page("/p", "<body>p</body>")
        with navhost.start([url], env=ACCELERATED,
                           wrapper=navhost.private_etc(tmp_path)) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            crash_web_process(browser)
            restarted = browser.wait_for("REPORNIRE procesor", timeout=30)
            browser.wait_for("PRIMA-PAGINA", timeout=30, after=restarted)
            crash_web_process(browser)
            assert browser.finish(30) == 3
    before = browser.lines[:restarted]
    after = browser.lines[restarted:]
    assert [l for l in before if l.startswith("JIT-") or l.startswith("REZERVA")] == [
        "JIT-REZERVA interpretor", "REZERVA procesor proces-web-cazut"]
    assert [l for l in after if l.startswith("JIT-") or l.startswith("EROARE")] == [
        "JIT-REZERVA interpretor", "JIT-REZERVA anulata cade-si-fara-jit", "EROARE proces-web"]
    assert crash_file.read_bytes() == b"0\n"


def test_web_process_ended_through_the_engine_interface(tmp_path, enigma2):
    crash_file = enigma2 / CRASH_FILE
    crash_file.write_bytes(b"1\n")
    with navhost.PageServer() as server:
        url = server.page("/p", "<body>p</body>")
        with navhost.start([url], env=ACCELERATED,
                           wrapper=navhost.private_etc(tmp_path)) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            navhost.call_in_browser(browser, "webkit_web_view_terminate_web_process(run.web_view)")
            assert browser.finish(30) == 3
    lines = navhost.without_heartbeat(browser.lines)
    # Neither a restart nor crash accounting.
    assert [l for l in lines if l.startswith(("JIT-", "EROARE", "REZERVA", "REPORNIRE"))] == [
        "EROARE proces-web"]
    assert lines[-1] == "OPRIT"
    assert crash_file.read_bytes() == b"1\n"


def silent_driver(wait_ms):
    return {"LD_LIBRARY_PATH": navhost.fake_egl_dir("silent"),
            "ZYN_NAV_FARA_CADRE_MS": str(wait_ms)}


def test_no_frame_after_the_load_restarts_with_processor_drawing(tmp_path):
    with navhost.PageServer() as server:
        url = server.page("/p", "<body>p</body>")
        with navhost.start([url], env=silent_driver(3000),
                           wrapper=navhost.private_etc(tmp_path)) as browser:
            finished = browser.wait_for("INCARCAT", timeout=30)
            # Its frames never come, and it does not end when told: the
            # restart collects the rest and kills it.
            stuck = browser.engine_process()
            fallback = browser.wait_for("REZERVA procesor fara-cadre", timeout=30)
            restarted = browser.wait_for("REPORNIRE procesor", timeout=30)
            browser.wait_for("PORNIT", timeout=30, after=restarted)
            new_line = navhost.process_command_line(browser.pid)
            deadline = time.monotonic() + 20
            while os.path.exists("/proc/%d" % stuck):
                assert time.monotonic() < deadline, "the stuck web process outlived the restart"
                time.sleep(0.1)
            assert browser.end() == 0
    assert browser.times[fallback] - browser.times[finished] >= 2.5
    assert "PRIMA-PAGINA" not in browser.lines[:restarted]
    assert new_line[-3:] == ["--cpu", "--", url]
    # About a second of waiting for children that did not end, then the kill.
    assert browser.times[restarted] - browser.times[fallback] >= 0.7
    assert any(line.endswith(" procese culese inainte de repornirea pe procesor")
               for line in browser.errors)


def test_no_frame_under_processor_drawing_is_left_alone(tmp_path):
    with navhost.PageServer() as server:
        url = server.page("/p", "<body>p</body>")
        with navhost.start(["--cpu", url], env=silent_driver(500),
                           wrapper=navhost.private_etc(tmp_path)) as browser:
            finished = browser.wait_for("INCARCAT", timeout=30)
            # Several times the wait, then still the same run.
            browser.wait_for("VIU", timeout=10, after=finished)
            browser.wait_for("VIU", timeout=10, after=browser.lines.index("VIU", finished) + 1)
            browser.kill()
    assert not any(l.startswith(("REZERVA", "REPORNIRE", "PRIMA-PAGINA")) for l in browser.lines)


def test_failed_re_execution(tmp_path):
    # A copy of the program that may no longer be executed when the restart
    # comes.
    folder = tempfile.mkdtemp(prefix="zyn-repornire-")
    try:
        program = os.path.join(folder, "zyn-navigator")
        shutil.copy2(navhost.NAVIGATOR, program)
        with navhost.PageServer() as server:
            url = server.page("/p", "<body>p</body>")
            with navhost.start([url], env=ACCELERATED, wrapper=navhost.private_etc(tmp_path),
                               program=program) as browser:
                browser.wait_for("PRIMA-PAGINA", timeout=30)
                os.chmod(program, 0o644)
                crash_web_process(browser)
                assert browser.finish(30) == 3
    finally:
        shutil.rmtree(folder)
    lines = navhost.without_heartbeat(browser.lines)
    assert lines[-3:] == ["REPORNIRE procesor", "EROARE repornire", "OPRIT"]
    assert lines.count("PORNIT") == 1


# Runs a program as the account nobody, as the restarted process runs after
# "--utilizator".
AS_NOBODY = """
import os, sys
os.setgroups([])
os.setgid(65534)
os.setuid(65534)
os.execv(sys.argv[1], sys.argv[1:])
"""


@pytest.fixture
def shared_folder():
    """A folder the account nobody can reach (the tests' own are root's)."""
    folder = tempfile.mkdtemp(prefix="zyn-utilizator-")
    os.chmod(folder, 0o755)
    yield folder
    shutil.rmtree(folder)


def restarted_after_drop(extra):
    """The restarted process's command line after a drop to nobody: the old
    options, the border settings, "--cpu", "--" and the address."""
    return (["--utilizator", "nobody"] + extra +
            ["--chenar-culoare", "galben", "--chenar-forma", "dreptunghi",
             "--chenar-grosime", "normal", "--chenar-puls", "normal", "--cpu", "--",
             "about:blank"])


def test_restart_after_privilege_drop_without_the_framebuffer(shared_folder):
    from zynsim import fb
    device = fb.Framebuffer(shared_folder)
    # Like the receiver's framebuffer device: root's alone.
    os.chmod(device.memory, 0o600)
    env = dict(device.env, LD_PRELOAD=device.preload)
    status, lines, errors = navhost.run(restarted_after_drop(["--fb", device.device]), env=env,
                                        wrapper=(sys.executable, "-c", AS_NOBODY))
    assert status == 1
    assert "ZYN-NAV EROARE fb-deschidere 13" in errors
    # Nothing on the host protocol: neither "PORNIT" nor "OPRIT".
    assert lines == []


def test_restart_after_privilege_drop_without_the_input_devices(shared_folder):
    device = os.path.join(shared_folder, "event0")
    open(device, "wb").close()
    os.chmod(device, 0o600)
    # What the dropped run set for itself, the restarted one inherits.
    env = {"HOME": "/nonexistent", "USER": "nobody", "LOGNAME": "nobody"}
    with navhost.start(restarted_after_drop(["--intrare", device]), env=env,
                       wrapper=(sys.executable, "-c", AS_NOBODY)) as browser:
        browser.wait_for("PORNIT", timeout=30)
        # (The engine itself cannot run as another user on this machine, so
        # the run is not taken further.)
        browser.kill()
    assert "ZYN-NAV EROARE intrare 13" in browser.errors
    assert navhost.without_heartbeat(browser.lines)[:4] == [
        "UTILIZATOR deja-fara-root", "DESEN procesor", "PRIORITATE 10", "PORNIT"]
