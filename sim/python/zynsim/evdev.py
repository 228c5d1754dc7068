"""The evdev stand-in (sim/evdev) from a test's side: remote-control devices
that a program under the stand-in opens, grabs and reads, the event records
the test writes into them, and the stand-in's request log."""

import ctypes
import os
import shutil
import socket
import struct
import tempfile
import threading
import time

from . import sim_library

LIBRARY = "zyn-sim-evdev"


def _record_layout():
    """struct input_event as the programs of the tree under test lay it out:
    a struct timeval (two longs), then type, code (unsigned 16 bits) and value
    (32 bits). The stand-in passes records on as they are written, so their
    longs are as wide as its processor's (ELF class 1: 32 bits, 16-byte
    records), which need not be this machine's."""
    try:
        with open(sim_library(LIBRARY), "rb") as library:
            elf_class = library.read(5)[4]
    except (OSError, IndexError):
        elf_class = None
    return struct.Struct("=llHHi" if elf_class == 1 else "@llHHi")


RECORD = _record_layout()

# The requests, built as the kernel's _IOW and _IOC(_IOC_READ) macros do.
_IOC_WRITE, _IOC_READ = 1, 2


def _ioc(direction, number, size):
    return (direction << 30) | (size << 16) | (ord("E") << 8) | number


EVIOCGRAB = _ioc(_IOC_WRITE, 0x90, ctypes.sizeof(ctypes.c_int))


def EVIOCGNAME(length):
    return _ioc(_IOC_READ, 0x06, length)


EV_SYN, EV_KEY, EV_MSC = 0, 1, 4
SYN_REPORT = 0
MSC_SCAN = 4
RELEASE, PRESS, REPEAT = 0, 1, 2


def record(kind, code, value, seconds=0, microseconds=0):
    """One input_event record."""
    return RECORD.pack(seconds, microseconds, kind, code, value)


def key_records(code, value, scancode=None):
    """What a remote control's driver reports for one key event: an optional
    scan code, the key, and the end of the report."""
    now = time.time()
    seconds, microseconds = int(now), int((now % 1) * 1e6)
    out = b""
    if scancode is not None:
        out += record(EV_MSC, MSC_SCAN, scancode, seconds, microseconds)
    out += record(EV_KEY, code, value, seconds, microseconds)
    out += record(EV_SYN, SYN_REPORT, 0, seconds, microseconds)
    return out


class Device:
    """One input device: a Unix socket listening at `path`. Each open of the
    path by the program is one connection; writes go to the latest."""

    def __init__(self, sim, path, name, grab_error=0, raw=False):
        self.sim, self.path, self.name = sim, path, name
        self.grab_error, self.raw = grab_error, raw
        self.connections = []
        self._changed = threading.Condition()
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(path)
        self._listener.listen(8)
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with self._changed:
                self.connections.append(connection)
                self._changed.notify_all()

    def wait_opened(self, count=1, timeout=20):
        """Waits until the program has opened the device `count` times."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self.connections) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("%s was not opened within %ss" % (self.path, timeout))
                self._changed.wait(min(left, 0.1))
        return self.connections[count - 1]

    def send(self, data):
        """Writes bytes into the device as they stand."""
        self.wait_opened()
        with self._changed:
            connection = self.connections[-1]
        connection.sendall(data)

    def key(self, code, value=PRESS):
        self.send(key_records(code, value))

    def stroke(self, code, repeats=0):
        """Press, `repeats` autorepeats and release, in one burst."""
        self.send(b"".join(key_records(code, v) for v in [PRESS] + [REPEAT] * repeats + [RELEASE]))

    def peer_closed(self, timeout=20):
        """Whether the program has closed its end (waits up to timeout)."""
        connection = self.wait_opened()
        connection.settimeout(timeout)
        try:
            return connection.recv(1) == b""
        except socket.timeout:
            return False
        finally:
            connection.settimeout(None)

    def hang_up(self):
        """The device goes away: the program sees a hang-up."""
        for connection in self.connections:
            connection.close()
        self.connections = []

    def close(self):
        self.hang_up()
        self._listener.close()


class EvdevSim:
    """Devices with their description file and log under `directory`/evdev.
    The devices themselves lie in a short folder of their own under /tmp,
    since a socket's path has room for about 100 bytes only."""

    def __init__(self, directory):
        self.dir = os.path.join(str(directory), "evdev")
        os.makedirs(self.dir, exist_ok=True)
        self.device_dir = tempfile.mkdtemp(prefix="zynev-", dir="/tmp")
        self.description = os.path.join(self.dir, "devices.txt")
        self.log_path = os.path.join(self.dir, "requests.log")
        self.devices = []
        self._write()

    def device(self, name="zyn remote control", grab_error=0, raw=False):
        """A new device, at <device folder>/eventN."""
        path = os.path.join(self.device_dir, "event%d" % len(self.devices))
        device = Device(self, path, name, grab_error, raw)
        self.devices.append(device)
        self._write()
        return device

    def missing_path(self):
        """A path that is no device at all."""
        return os.path.join(self.device_dir, "absent")

    def set_grab_error(self, device, error):
        """From now on a grab of the device fails with that error number (0:
        grabs work again)."""
        device.grab_error = error
        self._write()

    def _write(self):
        text = ""
        for d in self.devices:
            text += "device %s\nname %s\ngrab-error %d\nraw %d\n" % (
                d.path, d.name, d.grab_error, 1 if d.raw else 0)
        # Renamed into place: the stand-in may read it at any moment.
        temporary = self.description + ".new"
        with open(temporary, "w") as f:
            f.write(text)
        os.replace(temporary, self.description)

    @property
    def preload(self):
        return sim_library(LIBRARY)

    @property
    def env(self):
        return {"ZYN_EVDEV_SIM": self.description, "ZYN_EVDEV_LOG": self.log_path}

    def log(self, kind=None, device=None):
        """The request log as lists of words, optionally of one kind and
        one device."""
        try:
            with open(self.log_path) as f:
                lines = [line.split() for line in f]
        except FileNotFoundError:
            return []
        return [l for l in lines if (kind is None or l[0] == kind)
                and (device is None or l[1] == device.path)]

    def wait_log(self, predicate, timeout=20):
        """Waits until the log holds a line for which predicate is true."""
        deadline = time.monotonic() + timeout
        while True:
            found = [l for l in self.log() if predicate(l)]
            if found:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("no such request within %ss: %r" % (timeout, self.log()[-20:]))
            time.sleep(0.05)

    def close(self):
        for device in self.devices:
            device.close()
        shutil.rmtree(self.device_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
