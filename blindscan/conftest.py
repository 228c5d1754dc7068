"""Shared by the scanner's host tests: the scanner run under the DVB driver
stand-in, each run in its own /tmp, and its output lines."""

import re

import pytest
import zynsim
from zynsim import dvb

SCANNER = zynsim.program("blindscan", "zyn-blindscan")
TUNER_LIBRARY = zynsim.program("blindscan", "libblindscan-test-tuner-library.so")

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


TP_LINE = re.compile(r"^TP (\d+) (\d+) -1 ([HVLR]) (\d+) (\d+)$")


def parse_tp(line):
    """(rf, sr, letter, if, snr) of one "TP" line."""
    match = TP_LINE.match(line)
    assert match, line
    rf, sr, letter, intermediate, snr = match.groups()
    return int(rf), int(sr), letter, int(intermediate), int(snr)


def transponders(result):
    """(rf, sr, letter, if, snr) of every "TP" line."""
    return [parse_tp(line) for line in result.tagged("TP")]
