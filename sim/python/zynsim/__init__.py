"""Helpers for host tests: where the build is, and how to run a program under
a preloaded device stand-in."""

import os
import signal
import subprocess


def _default_signals():
    # A shell may start tests with SIGINT ignored, which a child would inherit.
    signal.signal(signal.SIGINT, signal.SIG_DFL)

BUILD = os.environ.get("ZYN_BUILD", os.path.join(os.path.dirname(__file__), "../../../build"))
SOURCE = os.environ.get("ZYN_SOURCE", os.path.join(os.path.dirname(__file__), "../../.."))
# A tree built for the receiver's processor runs its programs through an
# emulator command (for example "qemu-mipsel -L /usr/mipsel-linux-gnu"); the
# launchers that stay on this machine come from the tree built for it.
EMULATOR = os.environ.get("ZYN_EMULATOR", "").split()
HOST_BUILD = os.environ.get("ZYN_HOST_BUILD", BUILD)


def program(*parts):
    """Path of a built file, relative to the build tree."""
    return os.path.join(BUILD, *parts)


def host_program(*parts):
    """Path of a helper program that runs on this machine whatever the tree."""
    return os.path.join(HOST_BUILD, *parts)


def sim_library(name):
    return program("sim", "lib%s.so" % name)


def target_command(argv, preload=None):
    """argv as it runs a built program: directly, or through the emulator
    with the stand-in preloaded into the emulated program alone (the
    emulator itself must not try to load a library of another processor)."""
    if not EMULATOR:
        return list(argv)
    command = list(EMULATOR)
    if preload:
        command += ["-E", "LD_PRELOAD=" + preload]
    return command + list(argv)


def _environment(preload, env):
    full_env = dict(os.environ)
    if preload and not EMULATOR:
        full_env["LD_PRELOAD"] = preload
    full_env.update(env or {})
    return full_env


def run(argv, preload=None, env=None, timeout=60, **kw):
    """Runs a program to its end with an optional stand-in preloaded."""
    return subprocess.run(target_command(argv, preload), env=_environment(preload, env),
                          capture_output=True, timeout=timeout,
                          preexec_fn=_default_signals, **kw)


def start(argv, preload=None, env=None, **kw):
    """Starts a program with an optional stand-in preloaded; the caller ends it."""
    return subprocess.Popen(target_command(argv, preload), env=_environment(preload, env),
                            stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=_default_signals, **kw)
