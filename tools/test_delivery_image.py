"""The receiver's programs as an image build installs them for its MIPS
processor (tools/stage-image.sh): what the staging folder holds, and the
staged scanner and quartz2 tools doing their main job under qemu-mipsel with
the stand-ins of the receiver's tree."""

import os
import re
import subprocess

import delivery
import zynsim
from zynsim import dvb

STAGING = os.environ.get("ZYN_DELIVERY_STAGING",
                         os.path.join(delivery.CHECKOUT, "build-image-mipsel", "staging"))
BIN = os.path.join(STAGING, "usr", "bin")
# ctest shows the file as skipped (tools/conftest.py).
WHY_SKIPPED = not os.path.isdir(BIN) and (
    "skipped: no staging folder %s; tools/stage-image.sh makes it" % STAGING)


def test_staging_holds_the_two_components_for_mips(tmp_path):
    files = sorted(os.path.relpath(os.path.join(d, f), STAGING)
                   for d, _, names in os.walk(STAGING) for f in names)
    assert files == sorted([
        "usr/bin/zyn-blindscan", "usr/bin/zelmar_quartz2_c", "usr/bin/zelmar_quartz2_t",
        "usr/share/man/man1/zyn-blindscan.1", "usr/share/man/man1/zelmar_quartz2_c.1",
        "usr/share/man/man1/zelmar_quartz2_t.1",
        "usr/share/doc/zyn/README.md", "usr/share/doc/zyn/COPYING"])
    for name in os.listdir(BIN):
        program = os.path.join(BIN, name)
        header = subprocess.run(["readelf", "-h", "-d", program], capture_output=True, text=True,
                                check=True).stdout
        assert re.search(r"Class:\s+ELF32", header) and re.search(r"Machine:\s+MIPS", header)
        assert "little endian" in header
        # Nothing of the build machine: no library search path, and no path
        # into the checkout in what is loaded (the debug information that an
        # image build splits off names the sources, as it should).
        assert not re.search(r"\((RPATH|RUNPATH)\)", header), name
        loaded = tmp_path / name
        subprocess.run(["mipsel-linux-gnu-objcopy", "--strip-debug", program, str(loaded)], check=True)
        assert delivery.CHECKOUT.encode() not in loaded.read_bytes(), name


def test_staged_scanner_version_and_steps_scan(tmp_path):
    scanner = os.path.join(BIN, "zyn-blindscan")
    version = zynsim.run([scanner, "--versiune"])
    assert version.returncode == 0 and version.stdout.decode() == delivery.VERSION_LINE
    sim = dvb.Sim(tmp_path, delivery.SCAN_RECEIVER, clock="virtual")
    result = sim.run([scanner, *delivery.SCAN_ARGS], timeout=300)
    assert result.returncode == 0, result.stderr
    delivery.check_scan_lines(result.stdout.decode())


def test_staged_quartz2_tools(tmp_path):
    driver = tmp_path / "qz2.txt"
    driver.write_text(delivery.QUARTZ2_DRIVER)
    env = {"ZYN_QZ2_SIM": str(driver)}
    stand_in = zynsim.sim_library("zyn-sim-qz2")
    cable = zynsim.run([os.path.join(BIN, "zelmar_quartz2_c")], preload=stand_in, env=env, timeout=300)
    delivery.check_cable_answers(cable.stderr.decode())
    terrestrial = zynsim.run([os.path.join(BIN, "zelmar_quartz2_t"), *delivery.TERRESTRIAL_ARGS],
                             preload=stand_in, env=env)
    assert terrestrial.stderr.decode() == delivery.TERRESTRIAL_ANSWER
