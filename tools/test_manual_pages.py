"""The manual pages as the build makes them: groff and man print no warning
on any of them, and each gives an entry of its own to every option its
program takes, the browser's to every host command and the scanner's to
every kind of line it writes. The names are taken from the programs, so that
a new one without an entry fails here."""

import glob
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
    """The page (a path) as man shows it, and what man says of it; with the
    settings of lintian's check of manual pages."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH=str(width))
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                            capture_output=True, env=env, check=True)
    text = subprocess.run(["man", "-l", page], capture_output=True,
                          env=dict(env, MANPAGER="cat"), check=True).stdout.decode()
    return text, result.stderr.decode()


@pytest.mark.parametrize("program", PAGES)
def test_no_warning(program):
    page = os.path.join(BUILD, PAGES[program])
    groff = subprocess.run(["groff", "-ww", "-z", "-man", page], capture_output=True, text=True)
    assert (groff.returncode, groff.stdout + groff.stderr) == (0, "")
    assert rendered(page)[1] == ""


def indent(line):
    return len(line) - len(line.lstrip())


def entry_terms(text, section):
    """The terms of the definition-list entries in one section (a heading in
    the first column) of a rendered page, each as its list of words. scdoc
    renders an entry as a paragraph that holds only the term, with the
    description indented below it; a term that names several things
    ("-h, --help") is split at its commas. A name only mentioned in a
    paragraph, or in an example, is no term."""
    lines = text.splitlines()
    start = lines.index(section) + 1
    end = next((i for i in range(start, len(lines)) if lines[i] and indent(lines[i]) == 0),
               len(lines))
    lines = [""] + lines[start:end] + [""]
    terms = []
    for before, line, after in zip(lines, lines[1:], lines[2:]):
        if (line.strip() and after.strip() and indent(after) > indent(line)
                and (not before.strip() or indent(before) < indent(line))):
            terms += [item.split() for item in line.strip().split(", ")]
    return terms


def without_entry(page, section, names):
    """Those of the names (tuples of words) that begin no term of the section."""
    # Wide enough that no term is broken over two lines.
    terms = entry_terms(rendered(page, width=200)[0], section)
    return sorted(name for name in names if not any(tuple(term[:len(name)]) == name
                                                    for term in terms))


def source(name):
    with open(os.path.join(SOURCE, name)) as f:
        return f.read()


def table_words(file, name):
    """The first word of each row of a table `name[] = { ... };` in a C++
    file: the name that row gives."""
    found = re.search(r"\b%s\[\] = \{(.*?)\n\};" % re.escape(name), source(file), re.S)
    assert found, name
    return set(re.findall(r'\{\s*"([^"]+)"', found.group(1)))


def navigator_options():
    """Every option of the help and of the parser's table (the hidden ones
    have no line in the help)."""
    out = subprocess.run([os.path.join(BUILD, "navigator", "zyn-navigator"), "--help-all"],
                         capture_output=True, text=True, check=True).stdout
    names = set()
    for column in re.findall(r"^\s+(-\S.*?)(?:\s{2,}|$)", out, re.M):
        names |= {option.split("=")[0] for option in column.split(", ")}
    return names | {"--" + name for name in table_words("navigator/options.cpp", "option_entries")}


def string_options(file, function=None):
    """The "--" names that the parsing code compares arguments with; only
    those inside one function when it is named."""
    code = source(file)
    if function:
        code = re.search(r"^\S[^\n]*\b%s\(.*?^\}" % function, code, re.S | re.M).group(0)
    return set(re.findall(r'"(--[a-z][a-z0-9-]*)"', code))


def scanner_line_names():
    """The kinds of line the scanner writes, from the formats its code hands
    the line writer: the tag, and for a log line ("JURNAL") its word too."""
    names = set()
    for path in glob.glob("blindscan/*.cpp", root_dir=SOURCE):
        if path.endswith(("_test.cpp", "_fuzz.cpp")):
            continue
        for first in re.findall(r'\bemitLine(?:Bounded)?\(\s*("[^"]*"|[^,)]*)', source(path)):
            if first.startswith("const "):  # the writer's own definition
                continue
            # A format the test cannot read would leave its line unchecked.
            assert first.startswith('"'), "%s: emitLine(%s" % (path, first)
            words = first.strip('"').split()
            names.add(tuple(words[:2]) if words[0] == "JURNAL" else tuple(words[:1]))
    return names


# The names each section of a page gives an entry to, as the programs tell.
NAMES = {
    ("zyn-navigator", "OPTIONS"): navigator_options,
    ("zyn-blindscan", "OPTIONS"): lambda: string_options("blindscan/options.cpp"),
    ("zelmar_quartz2_c", "OPTIONS"):
        lambda: string_options("quartz2-tools/qz2-tool.cpp", "qz2_parse_cable_options"),
    ("zelmar_quartz2_t", "OPTIONS"):
        lambda: string_options("quartz2-tools/qz2-tool.cpp", "qz2_parse_terrestrial_options"),
    ("zyn-navigator", "COMMANDS"):
        lambda: table_words("navigator/commands/host-command-dispatch.cpp", "host_commands"),
    ("zyn-blindscan", "OUTPUT"): scanner_line_names,
}


@pytest.mark.parametrize("program, section", NAMES)
def test_every_name_has_an_entry(program, section):
    expected = {name if isinstance(name, tuple) else (name,) for name in NAMES[program, section]()}
    assert len(expected) >= 2
    assert without_entry(os.path.join(BUILD, PAGES[program]), section, expected) == []


FIXTURE_PAGE = """fixture(1)

# NAME

fixture - a page with entries and mentions

# OPTIONS

*--kept* _N_
\tIts entry, which mentions *--mentioned*.

*-k*, *--both* _N_
\tOne entry for two names.

*--alone* begins a paragraph, with no description under it.

```
fixture --in-example \\\\
    --continued
```

# COMMANDS

*--elsewhere*
\tAn entry in another section.
"""


def test_only_entries_count(tmp_path):
    page = tmp_path / "fixture.1"
    with open(page, "w") as out:
        subprocess.run(["scdoc"], input=FIXTURE_PAGE, stdout=out, text=True, check=True)
    names = {(name,) for name in ["--kept", "-k", "--both", "--mentioned", "--alone",
                                  "--in-example", "--continued", "--elsewhere"]}
    assert without_entry(str(page), "OPTIONS", names) == [
        ("--alone",), ("--continued",), ("--elsewhere",), ("--in-example",), ("--mentioned",)]
