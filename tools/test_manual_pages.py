"""The manual pages as the build makes them: groff and man print no warning
on any of them, and each names every option its program takes."""

import os
import re
import subprocess

import pytest

BUILD = os.environ["ZYN_BUILD"]
SOURCE = os.environ["ZYN_SOURCE"]
PAGES = {
    "zyn-navigator": "navigator/zyn-navigator.1",
    "zyn-blindscan": "blindscan/zyn-blindscan.1",
    "zelmar_quartz2_c": "quartz2-tools/zelmar_quartz2_c.1",
    "zelmar_quartz2_t": "quartz2-tools/zelmar_quartz2_t.1",
}


def rendered(page, width=80):
    """The page as man shows it, and what man says of it; with the settings
    of lintian's check of manual pages."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH=str(width))
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                             os.path.join(BUILD, page)], capture_output=True, env=env, check=True)
    text = subprocess.run(["man", "-l", os.path.join(BUILD, page)], capture_output=True,
                          env=dict(env, MANPAGER="cat"), check=True).stdout.decode()
    return text, result.stderr.decode()


@pytest.mark.parametrize("program", PAGES)
def test_no_warning(program):
    groff = subprocess.run(["groff", "-ww", "-z", "-man", os.path.join(BUILD, PAGES[program])],
                           capture_output=True, text=True)
    assert (groff.returncode, groff.stdout + groff.stderr) == (0, "")
    assert rendered(PAGES[program])[1] == ""


def source_options(*files):
    """The "--" option names that the parsing code compares against."""
    names = set()
    for name in files:
        with open(os.path.join(SOURCE, name)) as f:
            names |= set(re.findall(r'"(--[a-z][a-z0-9-]*)"', f.read()))
    return names


def navigator_options():
    out = subprocess.run([os.path.join(BUILD, "navigator", "zyn-navigator"), "--help-all"],
                         capture_output=True, text=True, check=True).stdout
    # The hidden option has no line in the help.
    return set(re.findall(r"^\s+(--[a-z][a-z0-9-]*)", out, re.M)) - {"--help", "--help-all"} | {
        "--fara-jit"}


@pytest.mark.parametrize("program, options", [
    ("zyn-navigator", navigator_options),
    ("zyn-blindscan", lambda: source_options("blindscan/options.cpp")),
    ("zelmar_quartz2_c", lambda: {"--idx", "--sr"}),
    ("zelmar_quartz2_t", lambda: {"--idx", "--freq", "--bw", "--ds"}),
])
def test_every_option_is_described(program, options):
    text = rendered(PAGES[program], width=200)[0]
    # Words that groff breaks at a hyphen at the end of a line are joined again.
    text = re.sub(r"-\n\s+", "-", text)
    named = set(re.findall(r"--[a-z][a-z0-9-]*", text))
    expected = options()
    assert len(expected) >= 2
    assert expected - named == set()
