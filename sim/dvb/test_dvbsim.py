"""The DVB driver stand-in as programs see it: real ioctls from a small
client, the driver files, holders of the frontend, the private /tmp, faults
and the clocks."""

import os
import signal
import sys
import time

import pytest
import zynsim
from zynsim import dvb

SMOKE = zynsim.program("sim", "dvb", "dvbsim-smoke")

KU = """
frontend 0 name="DVB S2 Tuner"
satellite astra committed=1
tp 11362000 H 22000 DVBS2 snr=12.5
tp 10744000 V 27500 DVBS snr=9
"""


def smoke(sim, *steps, **kw):
    result = sim.run([SMOKE] + list(steps), **kw)
    assert result.returncode == 0, result.stderr
    return result.stdout.decode().splitlines()


def test_requests_answer_like_a_driver(tmp_path):
    sim = dvb.Sim(tmp_path, KU, clock="virtual")
    lines = smoke(sim, "open:0", "info", "link", "tone:off", "voltage:18", "sleep:200",
                  "diseqc:e01038f4", "sleep:50", "tune:1612000:22000", "lock:1000", "events",
                  "get:cnr", "get:freq", "get:enum", "get:api", "poll:100",
                  "tune:1612000:22000:DVBS", "poll:100", "events", "poll:20", "lock:200",
                  "tone:7", "voltage:3", "burst:2", "diseqc:e010", "props:0", "props:65",
                  "tune:949999:22000", "tune:1612000:999", "get:bogus", "close")
    assert lines == [
        "open 0",
        "info name=DVB S2 Tuner type=0 fmin=950000 fmax=2150000 srmin=1000000 srmax=45000000 "
        "caps=0x50000601",
        "link /dev/dvb/adapter0/frontend0",
        "tone 0",
        "voltage 0",
        "diseqc 0 ms=54",
        "tune 0",
        "lock ms=70 snr=3200",          # locks 65.5 ms after the tuning, seen at the next 10 ms poll
        "events 0x0 0x1 0x3 0x1f EAGAIN",
        "get cnr scale=1 value=12500",
        "get freq 1612000",
        "get enum 5 6",
        "get api 1291",
        "poll r=0 revents=0x0 ms=100",
        "tune 0",                       # the transponder is DVB-S2: DVB-S finds nothing
        "poll r=1 revents=0x3 ms=0",    # the tuning's own event
        "events 0x0 EAGAIN",
        "poll r=1 revents=0x3 ms=5",    # carrier seen after the tuner settles
        "nolock status=0x21",          # carrier there, search timed out
        "tone EINVAL",
        "voltage EINVAL",
        "burst EINVAL",
        "diseqc EINVAL ms=0",
        "props EINVAL",
        "props EINVAL",
        "tune EINVAL",
        "tune EINVAL",
        "get bogus EINVAL",
        "close 0",
    ]
    events = sim.events()
    assert [e.kind for e in events[:7]] == ["start", "open", "info", "tone", "voltage", "diseqc", "tune"]
    tone, voltage, diseqc, tune = events[3], events[4], events[5], events[6]
    assert (tone.args, tone.us) == (["off"], 1000)
    assert voltage.t == tone.end and voltage.args == ["18"]
    assert diseqc.t - voltage.end == 200000
    assert diseqc.args == ["e01038f4"] and diseqc.us == 54000
    assert diseqc.fields["result"] == "committed:1"
    assert tune.t - diseqc.end == 50000
    assert tune.fields == {"fe": "0", "if": "1612000", "sr": "22000000", "sys": "DVBS2", "stream": "none",
                           "pol": "H", "band": "low", "sat": "astra", "result": "lock", "rf": "11362000",
                           "tp_if": "1612000", "tp_pol": "H", "tp_sr": "22000", "lock_us": "65454"}
    assert [e.fields["result"] for e in sim.events("tune")] == ["lock", "none"]
    locked = sim.events("locked")
    assert len(locked) == 1 and locked[0].t - tune.t == 70000
    errors = [(e.fields["req"], e.fields["errno"]) for e in sim.events("error")]
    assert errors == [("FE_SET_TONE", "EINVAL"), ("FE_SET_VOLTAGE", "EINVAL"),
                      ("FE_DISEQC_SEND_BURST", "EINVAL"), ("FE_DISEQC_SEND_MASTER_CMD", "EINVAL"),
                      ("FE_GET_PROPERTY", "EINVAL"), ("FE_GET_PROPERTY", "EINVAL"),
                      ("FE_SET_PROPERTY", "EINVAL"), ("FE_SET_PROPERTY", "EINVAL"),
                      ("FE_GET_PROPERTY", "EINVAL")]
    assert sim.events("close")[0].fields == {"fe": "0", "fd": "3"}


def test_switch_needs_power_and_a_quiet_bus(tmp_path):
    # Messages too soon after power-up or after the previous one are lost, so
    # the satellite behind input 1 stays out of sight.
    sim = dvb.Sim(tmp_path, KU, clock="virtual")
    smoke(sim, "open:0", "voltage:18", "sleep:50", "diseqc:e01038f4", "sleep:100", "diseqc:e01038f4",
          "diseqc:e01038f0", "tune:1612000:22000", "sleep:10", "diseqc:e01038f4", "tune:1612000:22000")
    results = [e.fields["result"] for e in sim.events("diseqc")]
    assert results == ["ignored:power", "committed:1", "ignored:gap", "ignored:gap"]
    assert [e.fields["sat"] for e in sim.events("tune")] == ["astra", "astra"]

    sim.clear_log()
    smoke(sim, "open:0", "voltage:18", "tone:on", "sleep:200", "diseqc:e01038f4", "burst:A",
          "tone:off", "sleep:10", "diseqc:e01038f4", "sleep:15", "diseqc:e01038f4", "tune:1612000:22000")
    results = [e.fields["result"] for e in sim.events("diseqc") + sim.events("burst")]
    assert results == ["ignored:tone", "ignored:gap", "committed:1", "ignored:tone"]


def test_driver_files_come_from_the_root(tmp_path):
    sim = dvb.Sim(tmp_path, "frontend 0\nhife\ndeny /proc/bus/nim_sockets r\n"
                            "deny /proc/stb/parameters/tuner_used w EROFS\n")
    sim.install_fixture("msp-tuner-av2018.txt", "/proc/msp/tuner")
    sim.install_fixture("nim-sockets-plain.txt", "/proc/bus/nim_sockets")
    sim.write_file("/proc/stb/parameters/tuner_used", "1\n")
    script = ("import os\n"
              "print(open('/proc/msp/tuner').read().splitlines()[2].split()[:3])\n"
              "for path in ('/proc/bus/nim_sockets', '/proc/stb/parameters/tuner_used', '/dev/hife',\n"
              "             '/dev/dvb/adapter0/frontend0', '/dev/dvb/adapter0/frontend1'):\n"
              "    print(path, os.access(path, os.R_OK), os.access(path, os.R_OK | os.W_OK))\n"
              "print(open('/proc/stb/parameters/tuner_used').read().strip())\n"
              "try:\n"
              "    open('/proc/stb/parameters/tuner_used', 'w')\n"
              "except OSError as e:\n"
              "    print('write', e.strerror)\n"
              "try:\n"
              "    open('/proc/msp/other')\n"
              "except OSError as e:\n"
              "    print('other', e.strerror)\n")
    result = sim.run([sys.executable, "-c", script])
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode().splitlines() == [
        "['0:', 'SAT', '2']",
        "/proc/bus/nim_sockets False False",
        "/proc/stb/parameters/tuner_used True False",
        "/dev/hife True True",
        "/dev/dvb/adapter0/frontend0 True True",
        "/dev/dvb/adapter0/frontend1 False False",
        "1",
        "write Read-only file system",
        "other No such file or directory",
    ]
    files = [(e.fields["path"], e.fields["access"], e.fields["result"]) for e in sim.events("file")]
    assert ("/proc/stb/parameters/tuner_used", "w", "EROFS") in files
    assert ("/proc/msp/other", "r", "ENOENT") in files

    # Written as a shell writes it; never created when missing.
    sim.describe("frontend 0\n")
    assert sim.run(["sh", "-c", "echo 0 > /proc/stb/parameters/tuner_used"]).returncode == 0
    assert sim.read_file("/proc/stb/parameters/tuner_used") == "0\n"
    sim.remove_file("/proc/stb/parameters/tuner_used")
    assert sim.run(["sh", "-c", "echo 0 > /proc/stb/parameters/tuner_used"]).returncode != 0
    assert sim.read_file("/proc/stb/parameters/tuner_used") is None
    assert not os.path.exists("/proc/stb")


def test_holder_shows_the_frontend_path(tmp_path):
    sim = dvb.Sim(tmp_path, "frontend 0\n")
    with sim.hold(0) as pid:
        fds = os.listdir("/proc/%d/fd" % pid)
        # Inside the private namespace too, as the scanner runs there.
        result = sim.run(["sh", "-c", "for f in /proc/%d/fd/*; do readlink $f; done" % pid])
        assert "/dev/dvb/adapter0/frontend0" in result.stdout.decode().splitlines()
        assert len(fds) >= 3
        # A read-only holder leaves the writer's place free.
        assert smoke(sim, "open:0", "close") == ["open 0", "close 0"]
    with sim.hold(0, write=True):
        assert smoke(sim, "open:0", "open:0:ro", "info") == ["open EBUSY", "open 0", "info name=Zyn DVB-S2 Sim "
                                                             "type=0 fmin=950000 fmax=2150000 srmin=1000000 "
                                                             "srmax=45000000 caps=0x50000601"]
    refused = [e.fields for e in sim.events("open") if "error" in e.fields]
    assert refused == [{"fe": "0", "access": "rw", "error": "EBUSY"}]


def test_private_tmp(tmp_path):
    sim = dvb.Sim(tmp_path)
    marker = "zyn-dvbsim-private-%d" % os.getpid()
    result = sim.run(["sh", "-c", "touch /tmp/%s && ls /tmp && test -d %s" % (marker, sim.dir)])
    assert result.returncode == 0, result.stderr
    assert marker in result.stdout.decode().split()
    assert not os.path.exists("/tmp/" + marker)

    shared = tmp_path / "tmp"
    shared.mkdir()
    assert sim.run(["sh", "-c", "echo one > /tmp/x"], tmp=shared).returncode == 0
    assert sim.run(["cat", "/tmp/x"], tmp=shared).stdout == b"one\n"
    assert (shared / "x").read_text() == "one\n"


def test_faults(tmp_path):
    sim = dvb.Sim(tmp_path, "frontend 0\nfail FE_SET_PROPERTY EIO from=2 count=2\nfail open ENODEV from=3\n"
                            "delay FE_SET_TONE 40\n", clock="virtual")
    lines = smoke(sim, "open:0", "tune:1000000:27500", "tune:1000000:27500", "tune:1000000:27500",
                  "tune:1000000:27500", "now", "tone:off", "now", "open:0:ro", "open:0:ro")
    assert lines[:5] == ["open 0", "tune 0", "tune EIO", "tune EIO", "tune 0"]
    assert int(lines[7].split()[1]) - int(lines[5].split()[1]) == 41
    assert lines[8:] == ["open 0", "open ENODEV"]
    assert [e.fields["req"] for e in sim.events("fault")] == ["FE_SET_PROPERTY", "FE_SET_PROPERTY",
                                                               "FE_SET_TONE", "open"]


def test_hung_request_and_a_watchdog_in_virtual_time(tmp_path):
    # The reader hangs for good; the main thread's 250 ms waits still pass,
    # so five simulated minutes go by in a moment.
    sim = dvb.Sim(tmp_path, "frontend 0\nhang FE_READ_STATUS\n", clock="virtual")
    started = time.monotonic()
    result = sim.run([SMOKE, "open:0", "watchdog:301000"], timeout=60)
    assert result.returncode == 4
    assert result.stdout.decode().splitlines() == ["open 0", "watchdog ms=301250 wakes=1205"]
    assert time.monotonic() - started < 30
    assert sim.events("fault")[0].args == ["hang"]

    # Under the real clock the hung call simply never returns.
    sim = dvb.Sim(tmp_path / "real", "frontend 0\nhang FE_READ_STATUS\n")
    proc = sim.start([SMOKE, "open:0", "lock:100"])
    time.sleep(1)
    assert proc.poll() is None
    proc.kill()
    proc.wait(timeout=10)


def test_faster_clock(tmp_path):
    sim = dvb.Sim(tmp_path, clock="20")
    started = time.monotonic()
    lines = smoke(sim, "now", "sleep:2000", "now", "sigwait:1000")
    elapsed = time.monotonic() - started
    slept = int(lines[1].split()[1]) - int(lines[0].split()[1])
    # Generous upper bounds: a busy machine stretches each real wait.
    assert 2000 <= slept < 4000
    assert lines[2].startswith("sigwait r=-1 EAGAIN ms=")
    assert 1000 <= int(lines[2].split("ms=")[1]) < 3000
    assert elapsed < 3


def test_bad_description_stops_the_program(tmp_path):
    sim = dvb.Sim(tmp_path, "frontend 0\ntp 11362000 X 22000\n")
    result = sim.run([SMOKE, "now"])
    assert result.returncode == 90
    assert result.stderr.decode() == "zyn-dvbsim: %s:2: bad polarisation X\n" % sim.description_path


def test_truth_list(tmp_path):
    sim = dvb.Sim(tmp_path, KU)
    assert sim.transponders() == [
        dvb.Transponder(11362000, "H", 22000, "DVBS2", 12.5, "astra"),
        dvb.Transponder(10744000, "V", 27500, "DVBS", 9.0, "astra"),
    ]
