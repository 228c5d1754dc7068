"""The evdev stand-in as a program sees it: a client under the stand-in opens
the devices, grabs them, asks their names and reads the records the test
writes, with the kernel's answers for whole records, bursts, pieces,
hang-ups and failing grabs."""

import errno
import subprocess
import sys

import pytest
import zynsim
from zynsim import evdev, fb

# A client that carries out one request a line on the last device it opened
# and answers one line each: a number, bytes as hex, or "-" and an errno.
CLIENT = r"""
import fcntl, os, sys
from zynsim.evdev import EVIOCGRAB, EVIOCGNAME
fd = None
for line in sys.stdin:
    words = line.split()
    try:
        if words[0] == "open":
            flags = os.O_RDONLY | os.O_CLOEXEC | (os.O_NONBLOCK if words[2] == "nb" else 0)
            fd = os.open(words[1], flags)
            print(fd)
        elif words[0] == "read":
            print(os.read(fd, int(words[1])).hex() or "eof")
        elif words[0] == "grab":
            print(fcntl.ioctl(fd, EVIOCGRAB, int(words[1])))
        elif words[0] == "name":
            buf = bytearray(int(words[1]))
            n = fcntl.ioctl(fd, EVIOCGNAME(len(buf)), buf)
            print(n, buf[:n].rstrip(b"\0").decode())
        elif words[0] == "close":
            os.close(fd)
            print(0)
    except OSError as e:
        print("-", e.errno)
    sys.stdout.flush()
"""


class Client:
    def __init__(self, sim, preload=None, env=None):
        env = dict(sim.env, LD_PRELOAD=preload or sim.preload, **(env or {}))
        self.proc = zynsim.start([sys.executable, "-c", CLIENT], env=env,
                                 stdin=subprocess.PIPE)

    def ask(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode().strip()

    def end(self):
        self.proc.stdin.close()
        assert self.proc.wait(20) == 0, self.proc.stderr.read()


@pytest.fixture
def sim(tmp_path):
    with evdev.EvdevSim(tmp_path) as s:
        yield s


def test_grab_and_name_as_the_kernel_answers(sim):
    remote = sim.device(name="Zyn IR remote control")
    client = Client(sim)
    assert int(client.ask("open %s nb" % remote.path)) >= 0
    remote.wait_opened()
    assert client.ask("name 256") == "22 Zyn IR remote control"
    assert client.ask("name 4") == "4 Zyn"
    assert client.ask("grab 1") == "0"
    assert client.ask("grab 1") == "- %d" % errno.EBUSY
    assert client.ask("grab 0") == "0"
    assert client.ask("grab 0") == "- %d" % errno.EINVAL
    # Made to fail while the client runs: another process holds the device.
    sim.set_grab_error(remote, errno.EBUSY)
    assert client.ask("grab 1") == "- %d" % errno.EBUSY
    sim.set_grab_error(remote, 0)
    assert client.ask("grab 1") == "0"
    # Closing ends the grab: the next open can grab again.
    assert client.ask("close") == "0"
    assert remote.peer_closed()
    client.ask("open %s nb" % remote.path)
    assert client.ask("grab 1") == "0"
    client.end()
    path = remote.path
    assert [l for l in sim.log() if l[0] != "read"] == [
        ["open", path], ["name", path], ["name", path],
        ["grab", path, "1", "0"], ["grab", path, "1", "-", str(errno.EBUSY)],
        ["grab", path, "0", "0"], ["grab", path, "0", "-", str(errno.EINVAL)],
        ["grab", path, "1", "-", str(errno.EBUSY)], ["grab", path, "1", "0"],
        ["close", path], ["open", path], ["grab", path, "1", "0"]]


def test_reads_return_whole_records(sim):
    remote = sim.device()
    size = evdev.RECORD.size
    records = [evdev.record(evdev.EV_KEY, code, 1) for code in range(1, 41)]
    client = Client(sim)
    client.ask("open %s nb" % remote.path)

    assert client.ask("read %d" % (16 * size)) == "- %d" % errno.EAGAIN
    assert client.ask("read %d" % (size - 1)) == "- %d" % errno.EINVAL
    # A record written in pieces comes whole once its last piece is there.
    remote.send(records[0][:10])
    assert client.ask("read %d" % (16 * size)) == "- %d" % errno.EAGAIN
    remote.send(records[0][10:] + records[1][:3])
    assert client.ask("read %d" % (16 * size)) == records[0].hex()
    remote.send(records[1][3:])
    # A burst of 40 records: as many whole records as the buffer holds, the
    # rest in the next reads; a buffer that is not a multiple of a record
    # gets whole records only.
    assert client.ask("read %d" % (16 * size)) == records[1].hex()
    remote.send(b"".join(records))
    assert client.ask("read %d" % (16 * size)) == b"".join(records[:16]).hex()
    assert client.ask("read %d" % (3 * size + 5)) == b"".join(records[16:19]).hex()
    assert client.ask("read %d" % (32 * size)) == b"".join(records[19:]).hex()
    remote.hang_up()
    assert client.ask("read %d" % (16 * size)) == "eof"
    client.end()
    reads = [l[2:] for l in sim.log("read", remote)]
    assert reads[:2] == [[str(16 * size), "-", str(errno.EAGAIN)],
                         [str(size - 1), "-", str(errno.EINVAL)]]
    assert reads[-1] == [str(16 * size), "0"]


def test_blocking_read_waits_for_a_whole_record(sim):
    remote = sim.device()
    client = Client(sim)
    client.ask("open %s block" % remote.path)
    remote.wait_opened()
    one = evdev.record(evdev.EV_KEY, 28, 0)
    remote.send(one[:5])
    client.proc.stdin.write(b"read 4096\n")
    client.proc.stdin.flush()
    remote.send(one[5:])
    assert client.proc.stdout.readline().decode().strip() == one.hex()
    client.end()


def test_raw_device_passes_pieces_and_other_paths_are_untouched(sim, tmp_path):
    raw = sim.device(raw=True)
    plain = tmp_path / "plain"
    plain.write_bytes(b"abc")
    client = Client(sim)
    client.ask("open %s nb" % raw.path)
    raw.wait_opened()
    one = evdev.record(evdev.EV_KEY, 2, 1)
    raw.send(one + one[:7])
    assert client.ask("read %d" % (16 * evdev.RECORD.size)) == (one + one[:7]).hex()
    assert client.ask("open %s nb" % plain) != ""
    assert client.ask("read 10") == b"abc".hex()
    assert client.ask("grab 1") == "- %d" % errno.ENOTTY
    assert client.ask("open %s nb" % sim.missing_path()) == "- %d" % errno.ENOENT
    client.end()
    assert all(l[1] == raw.path for l in sim.log())


@pytest.mark.parametrize("remote_first", [False, True], ids=["screen-first", "remote-first"])
def test_preloaded_together_with_the_framebuffer_stand_in(sim, tmp_path, remote_first):
    # Each stand-in reaches the C library past the other, whichever comes
    # first, and answers its own device.
    screen = fb.Framebuffer(tmp_path, xres=64, yres=32)
    remote = sim.device()
    libraries = [sim.preload, screen.preload] if remote_first else [screen.preload, sim.preload]
    client = Client(sim, preload=" ".join(libraries), env=screen.env)
    assert client.ask("open %s nb" % screen.device).isdigit()
    assert client.ask("open %s block" % remote.path).isdigit()
    assert client.ask("name 256") == "19 zyn remote control"
    one = evdev.record(evdev.EV_KEY, 15, 1)
    remote.send(one)
    assert client.ask("read %d" % (16 * evdev.RECORD.size)) == one.hex()
    client.end()
