"""The JIT crash file at start: created world-writable by root, read for the
interpreter fall-back, never followed through a planted link. Each run has a
private /etc (an overlay in its own mount namespace), so the fixed path
/etc/enigma2/zyn-navigator-jit-cazut is the test's own."""

import os
import stat

import pytest

import navhost

NAME = "zyn-navigator-jit-cazut"


@pytest.fixture
def enigma2(tmp_path):
    folder = tmp_path / "etc-upper" / "enigma2"
    folder.mkdir(parents=True)
    return folder


def run_with_private_etc(tmp_path, args=(), env=None):
    with navhost.start(["--cpu"] + list(args), wrapper=navhost.private_etc(tmp_path),
                       env=env) as browser:
        browser.wait_for("PORNIT", timeout=30)
        jit = browser.engine_environment()["JSC_useJIT"]
        assert browser.end() == 0
    return browser, jit


def test_missing_file_is_created_world_writable(tmp_path, enigma2):
    browser, jit = run_with_private_etc(tmp_path)
    crash_file = enigma2 / NAME
    assert crash_file.read_bytes() == b""
    assert stat.S_IMODE(crash_file.stat().st_mode) == 0o666
    assert jit == "1"
    assert not any(line.startswith("JIT-REZERVA") for line in browser.lines)


@pytest.mark.parametrize("content, args, env, fallback, after", [
    (b"2\n", [], None, True, b"2\n"),
    (b"21\n", [], None, True, b"21\n"),
    (b"9\n", [], None, True, b"9\n"),
    # A clean end with the JIT on forgives a single crash.
    (b"1\n", [], None, False, b"0\n"),
    (b"x2\n", [], None, False, b"x2\n"),
    # Already without JIT: no fall-back is announced.
    (b"2\n", ["--fara-jit"], None, False, b"2\n"),
    (b"2\n", [], {"JSC_useJIT": "0"}, False, b"2\n"),
])
def test_two_counted_crashes_start_the_interpreter(tmp_path, enigma2, content, args, env,
                                                   fallback, after):
    crash_file = enigma2 / NAME
    crash_file.write_bytes(content)
    crash_file.chmod(0o600)
    browser, jit = run_with_private_etc(tmp_path, args, env)
    assert ("JIT-REZERVA interpretor" in browser.lines) == fallback
    if fallback:
        assert browser.lines.index("JIT-REZERVA interpretor") < browser.lines.index("PORNIT")
    assert jit == ("0" if fallback or args or env else "1")
    # The mode is made 0666 again.
    assert crash_file.read_bytes() == after
    assert stat.S_IMODE(crash_file.stat().st_mode) == 0o666


def test_planted_link_is_not_followed(tmp_path, enigma2):
    victim = tmp_path / "etc-upper" / "shadow-copy"
    victim.write_bytes(b"2\n")
    victim.chmod(0o600)
    # The browser sees the link's target at /etc/shadow-copy.
    (enigma2 / NAME).symlink_to("/etc/shadow-copy")
    browser, jit = run_with_private_etc(tmp_path)
    assert stat.S_IMODE(victim.stat().st_mode) == 0o600
    assert "JIT-REZERVA interpretor" not in browser.lines
    assert jit == "1"

    # A dangling link does not create its target either.
    (enigma2 / NAME).unlink()
    (enigma2 / NAME).symlink_to("/etc/made-through-link")
    run_with_private_etc(tmp_path)
    assert not (tmp_path / "etc-upper" / "made-through-link").exists()


def test_fifo_at_the_path_neither_blocks_nor_counts(tmp_path, enigma2):
    os.mkfifo(enigma2 / NAME, 0o600)
    browser, jit = run_with_private_etc(tmp_path)
    assert stat.S_IMODE((enigma2 / NAME).stat().st_mode) == 0o600
    assert jit == "1"
