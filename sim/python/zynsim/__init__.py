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


def program(*parts):
    """Path of a built file, relative to the build tree."""
    return os.path.join(BUILD, *parts)


def sim_library(name):
    return program("sim", "lib%s.so" % name)


def run(argv, preload=None, env=None, timeout=60, **kw):
    """Runs a program to its end with an optional stand-in preloaded."""
    full_env = dict(os.environ)
    if preload:
        full_env["LD_PRELOAD"] = preload
    full_env.update(env or {})
    return subprocess.run(argv, env=full_env, capture_output=True, timeout=timeout,
                          preexec_fn=_default_signals, **kw)


def start(argv, preload=None, env=None, **kw):
    """Starts a program with an optional stand-in preloaded; the caller ends it."""
    full_env = dict(os.environ)
    if preload:
        full_env["LD_PRELOAD"] = preload
    full_env.update(env or {})
    return subprocess.Popen(argv, env=full_env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=_default_signals, **kw)
