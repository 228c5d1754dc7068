"""Shared by the scanner's host tests: the scanner run under the DVB driver
stand-in, each run in its own /tmp, and its output lines."""

import re
import time

import pytest
import zynsim
from zynsim import dvb

SCANNER = zynsim.program("blindscan", "zyn-blindscan")
TUNER_LIBRARY = dvb.tuner_library()

# A satellite frontend whose name holds blanks, in front of a universal LNB.
FRONTEND = 'frontend 0 name="DVB S2 Tuner"\nlnb lo=9750,10600\n'
FULL_PASS = ["--trecere", "H,0,950000,2150000"]


class Scan:
    """The outcome of one scanner run: exit code and output lines."""

    def __init__(self, returncode, stdout, stderr):
        self.rc = returncode
        self.lines = stdout.decode().splitlines()
        self.stderr = stderr.decode()

    def tagged(self, tag):
        return [line for line in self.lines if line.split(" ", 1)[0] == tag]

    def without(self, *tags):
        return [line for line in self.lines if line.split(" ", 1)[0] not in tags]

    def percents(self):
        return [int(line.split()[1]) for line in self.tagged("PROGRES")]


def finished(completed):
    return Scan(completed.returncode, completed.stdout, completed.stderr)


@pytest.fixture
def make_sim(tmp_path):
    """make_sim(description, clock="virtual") -> a stand-in set up under tmp_path."""
    count = [0]

    def make(description=FRONTEND, clock="virtual"):
        count[0] += 1
        folder = tmp_path / ("sim%d" % count[0])
        folder.mkdir()
        return dvb.Sim(folder, description, clock=clock)

    return make


def scan(sim, *args, timeout=60, **kw):
    """Runs the scanner to its end in a private /tmp."""
    return finished(sim.run([SCANNER] + list(args), timeout=timeout, **kw))


def read_until(process, tag, limit=30):
    """Reads lines until one with the tag; returns all read."""
    lines = []
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        line = process.stdout.readline().decode()
        if not line:
            break
        lines.append(line.rstrip("\n"))
        if line.split(" ", 1)[0] == tag:
            return lines
    raise AssertionError("no %s line in %r" % (tag, lines))


def rest_of(process, lines, timeout=20):
    """The run's outcome once it ends, after the lines already read."""
    out, err = process.communicate(timeout=timeout)
    result = Scan(process.returncode, out, err)
    result.lines = lines + result.lines
    return result


def assert_run_shape(result, end_tag):
    """Lines a host reads: only known tags, the final line last, progress only upwards."""
    tags = {"PROFIL", "SONDA", "PORNIT", "TRECERE", "TP", "PROGRES", "JURNAL", "EROARE", "OPRIT", "GATA"}
    assert all(line.split(" ", 1)[0] in tags for line in result.lines), result.lines
    assert result.lines[-1].split(" ", 1)[0] == end_tag, result.lines[-1]
    assert len(result.tagged("GATA") + result.tagged("OPRIT")) <= 1
    percents = result.percents()
    assert percents == sorted(set(percents)), percents
    assert all(0 <= p <= 100 for p in percents)
    assert result.stderr == ""


TP_LINE = re.compile(r"^TP (\d+) (\d+) (-1|0|1) ([HVLR]) (\d+) (\d+)$")


def parse_tp(line):
    """(rf, sr, letter, if, last field) of one "TP" line."""
    match = TP_LINE.match(line)
    assert match, line
    rf, sr, _, letter, intermediate, last = match.groups()
    return int(rf), int(sr), letter, int(intermediate), int(last)


def tp_system(line):
    """The delivery system of a "TP" line: 0 DVB-S, 1 DVB-S2, -1 not known."""
    return int(line.split()[3])


def transponders(result):
    """(rf, sr, letter, if, snr) of every "TP" line."""
    return [parse_tp(line) for line in result.tagged("TP")]


# Ku band, universal LNB: low band RF 10700-11900 MHz, high band 11550-12750 MHz.
KU_SATELLITE = [
    (10744000, "H", 22000), (10773000, "H", 22000), (10832000, "H", 22000), (10876000, "V", 22000),
    (10921000, "H", 22000), (10979000, "V", 22000), (11023000, "H", 27500), (11097000, "V", 27500),
    (11171000, "H", 27500), (11244000, "V", 27500), (11302000, "H", 27500), (11362000, "H", 22000),
    (11464000, "H", 22000), (11538000, "V", 22000), (11626000, "V", 22000), (11719000, "H", 27500),
    (11778000, "V", 27500), (11856000, "V", 27500), (11954000, "H", 27500), (12031000, "H", 27500),
    (12109000, "H", 29700), (12188000, "H", 27500), (12226000, "V", 27500), (12304000, "H", 27500),
    (12382000, "H", 27500), (12441000, "V", 27500), (12515000, "H", 22000), (12551000, "V", 22000),
    (12603000, "H", 22000), (12692000, "H", 22000),
]

FOUR_PASSES = ["--trecere", "H,0,950000,2150000", "--trecere", "V,0,950000,2150000",
               "--trecere", "H,1,950000,2150000", "--trecere", "V,1,950000,2150000"]


def description(tps, head=FRONTEND):
    return head + "".join("tp %d %s %d\n" % tp for tp in tps)


def matches(found, truth):
    """Each truth transponder found once within a quarter of its rate, nothing else."""
    unmatched = list(found)
    missing = []
    for rf, pol, sr in truth:
        near = [f for f in unmatched if f[2] == pol and abs(f[0] - rf) <= sr // 4 and abs(f[1] - sr) <= sr // 20]
        if len(near) != 1:
            missing.append((rf, pol, sr, near))
            continue
        unmatched.remove(near[0])
    return missing, unmatched


def assert_lines_agree_with_passes(result):
    """Every "TP" line's letter, IF and RF agree with the pass it came in."""
    for line in result.lines:
        if line.startswith("TRECERE "):
            _, _, letter, band, start, end = line.split()
        elif line.startswith("TP "):
            rf, _, tp_letter, intermediate, _ = parse_tp(line)
            assert tp_letter == letter and int(start) <= intermediate <= int(end) + 999, line
            assert rf == (10600000 if band == "1" else 9750000) + intermediate, line
