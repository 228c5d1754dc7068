"""Host-test helpers for the DVB driver stand-in (sim/dvb, see its README.md):
a simulated receiver in a folder, programs run under it in a private /tmp,
its request log, a holder of the frontend, and the truth list of transponders."""

import contextlib
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

from . import EMULATOR, SOURCE, _default_signals, host_program, program, sim_library, target_command

LIBRARY = "zyn-sim-dvb"
FIXTURES = os.path.join(SOURCE, "sim", "dvb", "fixtures")


def tuner_library(partial=False):
    """The tuner library stand-in (sim/hi-msp), which scans the same dish;
    `partial`: the variant without its blind-scan entry point."""
    return sim_library("zyn-sim-hi-msp-partial" if partial else "zyn-sim-hi-msp")


def namespace_launcher():
    return host_program("sim", "zyn-dvbsim-ns")


@dataclass
class Event:
    """One log line: `t` in microseconds of the process's clock."""
    t: int
    pid: int
    kind: str
    args: list = field(default_factory=list)
    fields: dict = field(default_factory=dict)

    @property
    def us(self):
        """How long the request took (tone, voltage, diseqc, burst), else 0."""
        return int(self.fields.get("us", 0))

    @property
    def end(self):
        return self.t + self.us


@dataclass
class Transponder:
    rf: int          # kHz
    pol: str         # H, V, L or R
    sr: int          # kS/s
    system: str      # DVBS or DVBS2
    snr: float       # dB
    satellite: str


def parse_log(text):
    events = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        args, fields = [], {}
        for p in parts[3:]:
            if "=" in p:
                k, v = p.split("=", 1)
                fields[k] = v
            else:
                args.append(p)
        events.append(Event(int(parts[0]), int(parts[1]), parts[2], args, fields))
    return events


def parse_transponders(description):
    """The transponders of a description, in order, with their satellite."""
    out, satellite = [], "-"
    for line in description.splitlines():
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "satellite":
            satellite = words[1]
        elif words[0] == "tp":
            system, snr = "DVBS2", 12.0
            for w in words[4:]:
                if w in ("DVBS", "DVBS2"):
                    system = w
                elif w.startswith("snr="):
                    snr = float(w[4:])
            out.append(Transponder(int(words[1]), words[2].upper(), int(words[3]), system, snr, satellite))
    return out


class Sim:
    """A simulated receiver under `directory`/dvbsim: description, root of the
    emulated files, log. `clock` is "real", "virtual" or a speed factor."""

    def __init__(self, directory, description="frontend 0\n", clock="real"):
        self.dir = os.path.join(str(directory), "dvbsim")
        self.root = os.path.join(self.dir, "root")
        self.description_path = os.path.join(self.dir, "receiver.txt")
        self.log_path = os.path.join(self.dir, "requests.log")
        self.clock = str(clock)
        os.makedirs(self.root, exist_ok=True)
        self.describe(description)

    def describe(self, description):
        self.description = description
        with open(self.description_path, "w") as f:
            f.write(description)

    def backing(self, path):
        """Where an emulated path lives on this machine."""
        return self.root + path

    def write_file(self, path, text):
        """Puts a driver file such as "/proc/msp/tuner" in place."""
        full = self.backing(path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def install_fixture(self, name, path):
        with open(os.path.join(FIXTURES, name)) as f:
            self.write_file(path, f.read())

    def read_file(self, path):
        try:
            with open(self.backing(path)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def remove_file(self, path):
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.backing(path))

    def env(self, extra=None):
        env = {
            "LD_PRELOAD": sim_library(LIBRARY),
            "ZYN_DVBSIM": self.description_path,
            "ZYN_DVBSIM_ROOT": self.root,
            "ZYN_DVBSIM_LOG": self.log_path,
            "ZYN_DVBSIM_CLOCK": self.clock,
        }
        env.update(extra or {})
        return env

    def command(self, argv, private_tmp=True, tmp=None):
        """argv, wrapped so that it runs in its own mount namespace with a
        private /tmp (or `tmp` bound there) where the sim's folder stays."""
        if EMULATOR:
            argv = target_command(argv, sim_library(LIBRARY))
        if not private_tmp and tmp is None:
            return list(argv)
        cmd = [namespace_launcher(), "--keep", self.dir]
        if not EMULATOR:
            cmd += ["--preload", sim_library(LIBRARY)]
        if tmp is not None:
            cmd += ["--tmp", str(tmp)]
        return cmd + ["--"] + list(argv)

    def _env(self, env, private_tmp, tmp):
        full = dict(os.environ)
        full.update(self.env(env))
        if private_tmp or tmp is not None or EMULATOR:
            del full["LD_PRELOAD"]   # set for the command only, by the launcher or the emulator
        return full

    def run(self, argv, env=None, timeout=120, private_tmp=True, tmp=None, **kw):
        return subprocess.run(self.command(argv, private_tmp, tmp), env=self._env(env, private_tmp, tmp),
                              capture_output=True, timeout=timeout,
                              preexec_fn=_default_signals, **kw)

    def start(self, argv, env=None, private_tmp=True, tmp=None, **kw):
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
        return subprocess.Popen(self.command(argv, private_tmp, tmp), env=self._env(env, private_tmp, tmp),
                                preexec_fn=_default_signals, **kw)

    def events(self, kind=None, pid=None):
        try:
            with open(self.log_path) as f:
                events = parse_log(f.read())
        except FileNotFoundError:
            return []
        return [e for e in events if (kind is None or e.kind == kind) and (pid is None or e.pid == pid)]

    def clear_log(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.log_path)

    @contextlib.contextmanager
    def hold(self, frontend=0, write=False):
        """Another process holds the frontend open while the block runs;
        yields its process id. `write` also takes the writer's place, so a
        read-write open elsewhere fails with EBUSY."""
        path = self.backing("/dev/dvb/adapter0/frontend%d" % frontend)
        code = ("import fcntl, os, sys\n"
                "fd = os.open(sys.argv[1], os.O_RDWR if sys.argv[2] == '1' else os.O_RDONLY)\n"
                "if sys.argv[2] == '1':\n"
                "    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                "print('held', flush=True)\n"
                "sys.stdin.read()\n")
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "a").close()
        proc = subprocess.Popen([sys.executable, "-c", code, path, "1" if write else "0"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            if proc.stdout.readline().strip() != b"held":
                raise RuntimeError("the holder could not open %s" % path)
            yield proc.pid
        finally:
            proc.stdin.close()
            proc.wait(timeout=10)

    def transponders(self):
        return parse_transponders(self.description)
