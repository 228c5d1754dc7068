"""The quartz2 tools as their host runs them, under the tuner driver stand-in."""

import signal
import time

import pytest
import zynsim

CABLE = zynsim.program("quartz2-tools", "zelmar_quartz2_c")
TERRESTRIAL = zynsim.program("quartz2-tools", "zelmar_quartz2_t")
DRIVER = zynsim.sim_library("zyn-sim-qz2")


@pytest.fixture
def driver(tmp_path):
    """Writes a driver description and returns a function that runs a tool
    under it; the request log lies beside it."""
    log = tmp_path / "requests.log"

    def run(tool, args, description, devices="1", **kw):
        desc = tmp_path / "driver.txt"
        desc.write_text("devices %s\nlog %s\n%s\n" % (devices, log, description))
        result = zynsim.run([tool] + args, preload=DRIVER,
                            env={"ZYN_QZ2_SIM": str(desc)}, **kw)
        run.requests = log.read_text().splitlines() if log.exists() else []
        return result

    return run


def answers(result):
    assert result.stdout == b""
    return result.stderr.decode().splitlines(keepends=True)


def plan():
    """The 103 channels: (centre kHz, bandwidth Hz)."""
    entries = [(50500, 7000000), (57500, 7000000), (64500, 7000000),
               (73000, 8000000), (81000, 8000000), (107500, 7000000),
               (113000, 8000000), (121000, 8000000)]
    entries += [(128500 + 7000 * i, 7000000) for i in range(25)]
    entries += [(306000 + 8000 * i, 8000000) for i in range(70)]
    return entries


def test_cable_search_walks_the_plan(driver):
    # One carrier in the overlap of entries 6 and 7, one found at the top of the
    # rate window, one whose rate lies outside the window.
    result = driver(CABLE, [], "cable 110000000 6875000 64\n"
                               "cable 345750000 6899000 256\n"
                               "cable 514000000 5000000 256\n")
    assert result.returncode == 0
    lines = answers(result)
    assert len(lines) == 103
    expected = []
    for centre, bw in plan():
        if centre in (107500, 113000):
            expected.append("OK 110000 6875000 FEC_AUTO QAM64 INVERSION_AUTO\n")
        elif centre == 346000:
            expected.append("OK 346000 6900000 FEC_AUTO QAM256 INVERSION_AUTO\n")
        else:
            expected.append("FAILED %d %d\n" % (centre, bw))
    assert lines == expected
    first = driver.requests[0]
    assert first.endswith("system=0 start=47000000 end=54000000 sr_min=5875000 sr_max=7900000 cleared=1")
    assert all(r.endswith("cleared=1") for r in driver.requests)
    assert "start=104000000 end=111000000" in driver.requests[5]
    assert "start=109000000 end=117000000" in driver.requests[6]
    assert "start=854000000 end=862000000" in driver.requests[102]


@pytest.mark.parametrize("args, window", [
    (["--sr", "6952000"], (5875000, 7952000)),
    (["--SR", "6500000", "--sr", "7000000"], (5500000, 8000000)),
    (["--sr", "500000"], (0, 7900000)),
    (["--sr", "-1"], (5875000, 4294967295)),
    (["--sr", "99999999999999"], (5875000, 2148483647)),
    (["--sr"], (5875000, 7900000)),
    (["--idx", "1", "--bogus", "--sr", "x"], (0, 7900000)),
])
def test_cable_symbol_rate_window(driver, args, window):
    result = driver(CABLE, args, "")
    assert result.returncode == 0
    assert len(answers(result)) == 103
    assert all("sr_min=%d sr_max=%d" % window in r for r in driver.requests)


def test_cable_answer_words(driver):
    # The driver's raw answers for the first requests, and the lines they give.
    cases = [
        ((345750000, 6899000, 256), "OK 346000 6900000 FEC_AUTO QAM256 INVERSION_AUTO\n"),
        ((346499999, 6875000, 16), "OK 346000 6875000 FEC_AUTO QAM16 INVERSION_AUTO\n"),
        ((50500000, 6897999, 32), "OK 51000 6875000 FEC_AUTO QAM32 INVERSION_AUTO\n"),
        ((50500000, 6898000, 128), "OK 51000 6900000 FEC_AUTO QAM128 INVERSION_AUTO\n"),
        ((60000000, 6900000, 0), "OK 60000 6900000 FEC_AUTO QAMAUTO INVERSION_AUTO\n"),
        ((60000000, 6900000, 8), "OK 60000 6900000 FEC_AUTO QAMAUTO INVERSION_AUTO\n"),
        ((60000000, 0, 64), "FAILED 113000 8000000\n"),
        ((0, 6900000, 64), "FAILED 121000 8000000\n"),
    ]
    desc = "".join("reply %d %d %d %d\n" % ((n + 1,) + words) for n, (words, _) in enumerate(cases))
    lines = answers(driver(CABLE, [], desc))
    assert lines[:len(cases)] == [line for _, line in cases]


def test_cable_failed_request_reads_as_nothing_found(driver):
    result = driver(CABLE, [], "cable 50500000 6900000 64\nfail 1\n")
    assert answers(result)[0] == "FAILED 50500 7000000\n"


def test_cable_sigint_ends_after_the_entry_in_progress(driver):
    result = driver(CABLE, [], "cable 128500000 6900000 64\nsigint 9\n")
    assert result.returncode == 0
    lines = answers(result)
    assert len(lines) == 9
    assert lines[-1] == "OK 129000 6900000 FEC_AUTO QAM64 INVERSION_AUTO\n"
    assert len(driver.requests) == 9


def test_cable_sigint_cutting_a_request_short_answers_failed(driver):
    result = driver(CABLE, [], "cable 135500000 6900000 64\nsigint_cut 10\n")
    assert result.returncode == 0
    lines = answers(result)
    assert len(lines) == 10
    assert lines[-1] == "FAILED 135500 7000000\n"


def test_cable_sigint_in_the_first_second_ends_the_tool(tmp_path):
    desc = tmp_path / "driver.txt"
    desc.write_text("devices 1\n")
    proc = zynsim.start([CABLE], preload=DRIVER, env={"ZYN_QZ2_SIM": str(desc)})
    time.sleep(0.3)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=10)
    assert proc.returncode == -signal.SIGINT
    assert out == b"" and err == b""


@pytest.mark.parametrize("tool, args", [
    (CABLE, ["--idx", "2"]),
    (CABLE, ["--idx", "abc"]),
    (TERRESTRIAL, ["--idx", "2", "--freq", "474000000", "--bw", "8", "--ds", "2"]),
    (TERRESTRIAL, ["--freq", "474000000", "--bw", "8"]),
    (TERRESTRIAL, ["--freq", "474000000", "--ds", "2"]),
    (TERRESTRIAL, ["--bw", "8", "--ds", "2"]),
    (TERRESTRIAL, ["--freq", "0", "--bw", "8", "--ds", "2"]),
    (TERRESTRIAL, ["--freq", "474000000", "--bw", "8", "--ds"]),
])
def test_missing_option_or_device_gives_255_and_no_line(driver, tool, args):
    result = driver(tool, args, "cable 50500000 6900000 64\n")
    assert result.returncode == 255
    assert result.stdout == b"" and result.stderr == b""
    assert driver.requests == []


def test_cable_index_formats_the_device_node(driver):
    result = driver(CABLE, ["--IDX", "7"], "cable 50500000 6900000 64\n", devices="7")
    assert answers(result)[0] == "OK 51000 6900000 FEC_AUTO QAM64 INVERSION_AUTO\n"


T2_SITE = ("terrestrial 474166000 1234 2 2 0:1 1:2\n"
           "terrestrial 482500000 0 1 0\n"
           "terrestrial 506000000 0 2 -1\n"
           "terrestrial 530000000 0 2 0\n"
           "terrestrial 554000000 0 2 300\n"
           "terrestrial 578000000 0 2 -3\n")


@pytest.mark.parametrize("args, line", [
    (["--freq", "474000000", "--bw", "8", "--ds", "2"], "OK 474000000 1234 2 2 0:1 1:2 \n"),
    (["--FREQ", "474000000", "--Bw", "8", "--DS", "2"], "OK 474000000 1234 2 2 0:1 1:2 \n"),
    (["--freq", "1", "--freq", "482500000", "--bw", "7", "--ds", "1"], "OK 483000000 0 1 -1 \n"),
    (["--freq", "482000000", "--bw", "7", "--ds", "2"], "FAILED 482000000 7 2\n"),
    (["--freq", "474000000", "--bw", "8", "--ds", "1"], "FAILED 474000000 8 1\n"),
    (["--freq", "506000000", "--bw", "8", "--ds", "2"], "FAILED 506000000 8 2\n"),
    (["--freq", "530000000", "--bw", "8", "--ds", "2"], "OK 530000000 0 2 0 \n"),
    (["--freq", "578000000", "--bw", "8", "--ds", "2"], "OK 578000000 0 2 -3 \n"),
    (["--freq", "474000000", "--bw", "8", "--ds", "3"], "FAILED 474000000 8 3\n"),
    (["--freq", "700000000", "--bw", "8", "--ds", "2"], "FAILED 700000000 8 2\n"),
])
def test_terrestrial_answers(driver, args, line):
    result = driver(TERRESTRIAL, args, T2_SITE)
    assert result.returncode == 0
    assert answers(result) == [line]
    assert len(driver.requests) == 1


def test_terrestrial_request_words(driver):
    driver(TERRESTRIAL, ["--freq", "474000000", "--bw", "8000000", "--ds", "3"], "")
    assert driver.requests == ["1 system=3 start=474000000 end=474000000 sr_min=8000000 sr_max=0 cleared=1"]


def test_terrestrial_rounding(driver):
    for found, shown in ((482500000, 483000000), (482499999, 482000000)):
        result = driver(TERRESTRIAL, ["--freq", "482000000", "--bw", "8", "--ds", "1"],
                        "reply 1 %d 0 -1\n" % found)
        assert answers(result) == ["OK %d 0 1 -1 \n" % shown]


def test_terrestrial_long_pipe_list_is_capped_at_the_record(driver):
    result = driver(TERRESTRIAL, ["--freq", "554000000", "--bw", "8", "--ds", "2"], T2_SITE)
    [line] = answers(result)
    fields = line.split(" ")
    assert fields[:5] == ["OK", "554000000", "0", "2", "256"]
    assert fields[5:-1] == ["%d:1" % i for i in range(256)]
    assert fields[-1] == "\n"


def test_terrestrial_ignores_sigint(driver):
    result = driver(TERRESTRIAL, ["--freq", "474000000", "--bw", "8", "--ds", "2"],
                    T2_SITE + "sigint 1\n")
    assert result.returncode == 0
    assert answers(result) == ["OK 474000000 1234 2 2 0:1 1:2 \n"]


def test_terrestrial_failed_request_answers_failed(driver):
    result = driver(TERRESTRIAL, ["--freq", "474000000", "--bw", "8", "--ds", "2"],
                    T2_SITE + "fail 1\n")
    assert answers(result) == ["FAILED 474000000 8 2\n"]
