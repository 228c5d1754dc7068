"""Run control as a host sees it: the lock file, another holder of the
frontend, stop signals and a closed pipe, the time limit and the watchdog."""

import errno
import fcntl
import os
import signal
import time

import pytest
from conftest import FRONTEND, FULL_PASS, SCANNER, assert_run_shape, read_until, rest_of, scan

LOCK_NAME = "zyn-blindscan.lock"


@pytest.fixture
def shared_tmp(tmp_path):
    folder = tmp_path / "tmp"
    folder.mkdir()
    return folder


def test_lock_held_by_another_scanner(make_sim, shared_tmp):
    sim = make_sim()
    with open(shared_tmp / LOCK_NAME, "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        result = scan(sim, *FULL_PASS, tmp=str(shared_tmp))
        assert (result.rc, result.without("PROFIL", "JURNAL")) == (1, ["EROARE 1 alt-proces"])
        # A probe never takes the lock.
        assert scan(sim, "--sonda", tmp=str(shared_tmp)).lines[-1] == "SONDA 0 pasi"
    assert sim.events("open")[-1].fields["access"] == "ro"  # never opened for tuning


@pytest.mark.parametrize("kind", ["symlink", "fifo", "directory", "dangling symlink"])
def test_lock_path_taken_by_something_else(make_sim, shared_tmp, kind):
    path = shared_tmp / LOCK_NAME
    target = shared_tmp / "target"
    if kind == "symlink":
        target.write_text("keep\n")
        os.symlink(target, path)
    elif kind == "dangling symlink":
        os.symlink(target, path)
    elif kind == "fifo":
        os.mkfifo(path)
    else:
        path.mkdir()
    result = scan(make_sim(), *FULL_PASS, tmp=str(shared_tmp), timeout=20)
    assert result.rc == 1
    assert result.lines[-1] == "EROARE 1 alt-proces"
    if kind == "symlink":
        assert target.read_text() == "keep\n"
    if kind == "dangling symlink":
        assert not target.exists()


def test_existing_unlocked_lock_file_is_reused(make_sim, shared_tmp):
    (shared_tmp / LOCK_NAME).write_text("")
    result = scan(make_sim(FRONTEND + "tp 11000000 H 27500\n"), "--trecere", "H,0,1200000,1300000",
                  tmp=str(shared_tmp))
    assert result.rc == 0
    assert result.lines[-1].startswith("GATA 1 ")
    assert (shared_tmp / LOCK_NAME).exists()


def test_second_scanner_while_one_runs(make_sim, shared_tmp):
    sim = make_sim(clock="real")
    first = sim.start([SCANNER] + FULL_PASS, tmp=str(shared_tmp))
    try:
        lines = read_until(first, "TRECERE")
        second = scan(sim, *FULL_PASS, tmp=str(shared_tmp))
        assert (second.rc, second.lines[-1]) == (1, "EROARE 1 alt-proces")
        first.send_signal(signal.SIGTERM)
        result = rest_of(first, lines)
    finally:
        if first.poll() is None:
            first.kill()
    assert result.rc == 0
    assert result.lines[-1].startswith("OPRIT 0 ")
    assert_run_shape(result, "OPRIT")


def test_frontend_held_with_no_wait(make_sim):
    sim = make_sim()
    with sim.hold(0) as pid:
        result = scan(sim, "--asteapta-frontend", "0", *FULL_PASS)
    assert result.rc == 1
    assert result.without("PROFIL") == ["JURNAL pasi-motiv proc-tuner-lipsa", "JURNAL asteapta-frontend %d" % pid,
                                        "EROARE 1 frontend-ocupat"]


def test_frontend_held_longer_than_the_wait(make_sim):
    sim = make_sim()
    with sim.hold(0):
        result = scan(sim, "--asteapta-frontend", "2", *FULL_PASS)
    assert result.rc == 1
    assert result.lines[-1] == "EROARE 1 frontend-ocupat"
    assert len(result.tagged("JURNAL")) == 2  # the reason and one wait line


def test_frontend_released_during_the_wait(make_sim):
    sim = make_sim(FRONTEND + "tp 11000000 H 27500\n", clock="real")
    with sim.hold(0) as pid:
        process = sim.start([SCANNER, "--asteapta-frontend", "10", "--trecere", "H,0,1200000,1300000"])
        try:
            lines = read_until(process, "JURNAL")  # the reason
            lines += read_until(process, "JURNAL")
            assert lines[-1] == "JURNAL asteapta-frontend %d" % pid
            time.sleep(0.8)
        except BaseException:
            process.kill()
            raise
    result = rest_of(process, lines, timeout=30)
    assert result.rc == 0
    assert result.lines[-1].startswith("GATA 1 ")
    assert len(result.tagged("TP")) == 1


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_stop_signals_end_the_scan_with_oprit(make_sim, signum):
    sim = make_sim(clock="real")
    process = sim.start([SCANNER] + FULL_PASS)
    try:
        lines = read_until(process, "TRECERE")
        started = time.monotonic()
        process.send_signal(signum)
        result = rest_of(process, lines)
        assert time.monotonic() - started < 3
    finally:
        if process.poll() is None:
            process.kill()
    assert result.rc == 0
    assert_run_shape(result, "OPRIT")
    assert not result.tagged("GATA")
    assert 100 not in result.percents()


def test_closed_pipe_stops_the_scan(make_sim):
    sim = make_sim(clock="real")
    process = sim.start([SCANNER, "--pasi-ms", "50"] + FULL_PASS)
    try:
        read_until(process, "TRECERE")
        process.stdout.close()
        assert process.wait(timeout=10) == 0
        assert process.stderr.read() == b""
    finally:
        if process.poll() is None:
            process.kill()


def test_time_limit(make_sim):
    sim = make_sim()
    result = scan(sim, "--timp-max", "1", *FULL_PASS)
    assert result.rc == 3
    assert_run_shape(result, "OPRIT")
    assert result.lines[-2] == "JURNAL timp-depasit 1"
    elapsed = int(result.lines[-1].split()[2])
    # Noticed at the first 250 ms wake-up past the limit, joined at the next.
    assert 1000 < elapsed <= 1500, result.lines[-1]


def test_watchdog_ends_a_hung_scan(make_sim):
    sim = make_sim(FRONTEND + "hang FE_READ_STATUS from=3\n")
    sim.write_file("/proc/stb/parameters/tuner_used", "1\n")
    result = scan(sim, "--timp-max", "1", *FULL_PASS)
    assert result.rc == 4
    assert result.lines[-1] == "EROARE 4 blocat"
    assert not result.tagged("OPRIT") and not result.tagged("GATA")
    assert sim.read_file("/proc/stb/parameters/tuner_used") == "0\n"


def test_frontend_that_cannot_be_opened_for_tuning(make_sim):
    sim = make_sim(FRONTEND + "fail open ENODEV from=2\n")
    result = scan(sim, *FULL_PASS)
    assert result.rc == 1
    assert result.without("PROFIL", "JURNAL") == ["EROARE 1 frontend-deschidere"]


def test_three_failed_tunings_in_a_row_stop_the_scan(make_sim):
    sim = make_sim(FRONTEND + "fail FE_SET_PROPERTY EIO from=3 count=3\n")
    result = scan(sim, *FULL_PASS)
    assert result.rc == 0
    assert_run_shape(result, "OPRIT")
    failures = [line for line in result.lines if line.startswith("JURNAL pasi-acordare ")]
    assert failures == ["JURNAL pasi-acordare %d 27000 %d" % (f, errno.EIO) for f in (980000, 992000, 1004000)]
    assert result.tagged("EROARE") == ["EROARE 1 frontend-acordare"]
    lines = result.without("PROGRES")
    index = lines.index("EROARE 1 frontend-acordare")
    assert lines[index + 1].startswith("JURNAL trecere 1 ms ")
    assert lines[index + 2].startswith("OPRIT 0 ")
    assert index + 3 == len(lines)
    assert len(sim.events("tune")) == 2  # the failed ones never reached the tuner


def test_failures_not_in_a_row_do_not_stop(make_sim):
    sim = make_sim(FRONTEND + "fail FE_SET_PROPERTY EIO from=3 count=2\nfail FE_SET_PROPERTY EIO from=6 count=2\n")
    result = scan(sim, *FULL_PASS)
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert len([line for line in result.lines if line.startswith("JURNAL pasi-acordare ")]) == 4
    assert not result.tagged("EROARE")
