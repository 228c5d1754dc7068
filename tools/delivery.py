"""Helpers of the tests of what is delivered: the Debian packages tried by
their own tests (debian/tests, run by test_delivery_packages.py) and the
image build's staging folder (test_delivery_image.py). Both run the same
cases of the scanner and the quartz2 tools under the device stand-ins."""

import os
import subprocess

CHECKOUT = os.environ.get("ZYN_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(CHECKOUT, "tools")
PACKAGES = os.path.join(CHECKOUT, "build-packages")
VERSION = open(os.path.join(CHECKOUT, "VERSION")).readline().strip()
NATIVE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                        check=True).stdout.strip()

# A steps scan over one pass that holds one transponder: the lines it gives.
SCAN_RECEIVER = ('frontend 0 name="DVB S2 Tuner"\nlnb lo=9750,10600\n'
                 "tp 10950000 H 27500 DVBS2 snr=12.5\n")
SCAN_ARGS = ["--trecere", "H,0,1150000,1250000", "--rate", "27000"]
SCAN_FOUND = "TP 10949000 27500 -1 H 1199000 12"
VERSION_LINE = "zyn-blindscan 0.8.0\n"

# The quartz2 driver stand-in's description, and what each tool answers
# under it: one carrier in the cable plan of 103 channels, and one
# terrestrial frequency with two pipes.
QUARTZ2_DRIVER = ("devices 1\n"
                  "cable 345750000 6899000 256\n"
                  "terrestrial 474166000 1234 2 2 0:1 1:2\n")
CABLE_CHANNELS = 103
CABLE_FOUND = "OK 346000 6900000 FEC_AUTO QAM256 INVERSION_AUTO"
TERRESTRIAL_ARGS = ["--freq", "474000000", "--bw", "8", "--ds", "2"]
TERRESTRIAL_ANSWER = "OK 474000000 1234 2 2 0:1 1:2 \n"


def check_cable_answers(stderr):
    """The cable search's answer lines: one a channel, the carrier found once."""
    lines = stderr.splitlines()
    assert len(lines) == CABLE_CHANNELS, lines
    assert lines.count(CABLE_FOUND) == 1, lines
    assert all(line == CABLE_FOUND or line.startswith("FAILED ") for line in lines), lines


def check_scan_lines(stdout):
    lines = [line for line in stdout.splitlines() if not line.startswith("PROGRES ")]
    assert lines[0] == "PROFIL 0 pasi DVB_S2_Tuner", lines
    assert SCAN_FOUND in lines, lines
    assert lines[-1].startswith("GATA 1 "), lines


def package_files(arch):
    """The packages of one architecture in build-packages/, debug symbols aside."""
    names = ["zyn-navigator", "zyn-blindscan", "gstreamer1.0-zyndtsac3", "zelmar-quartz2-tools"]
    return {name: os.path.join(PACKAGES, "%s_%s_%s.deb" % (name, VERSION, arch)) for name in names}
