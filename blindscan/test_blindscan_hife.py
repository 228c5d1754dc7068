"""hife-mode scans: the demodulator's own blind scan through "/dev/hife" on
AVL62X1 and Si2166 boards, under the DVB stand-in with the board's NIM file."""

import errno
import signal
import time

import pytest
from conftest import (FOUR_PASSES, FRONTEND, KU_SATELLITE, SCANNER, assert_lines_agree_with_passes, assert_run_shape,
                      matches, parse_tp, read_until, rest_of, scan, tp_system)

NIM_FIXTURES = {"avl62x1": "nim-sockets-avl62x1.txt", "si2166": "nim-sockets-si2166.txt"}
NIM_NAMES = {"avl62x1": "AVL62X1 (internal)", "si2166": "Si2166 (internal)"}


@pytest.fixture
def hife_board(make_sim):
    """hife_board(demod, extra description, clock, head, options of the hife
    line) -> a stand-in whose tuner 0 has that demodulator behind "/dev/hife"."""

    def make(demod="avl62x1", extra="", clock="virtual", head=FRONTEND, hife=""):
        sim = make_sim(head + "hife demod=%s %s\n" % (demod, hife) + extra, clock=clock)
        sim.install_fixture(NIM_FIXTURES[demod], "/proc/bus/nim_sockets")
        sim.install_fixture("tuner-used-free.txt", "/proc/stb/parameters/tuner_used")
        return sim

    return make


def requests(sim):
    """The scan requests sent to "/dev/hife": word lists, or "stop"."""
    return ["stop" if "stop" in e.args else [int(w) for w in e.fields["words"].split(",")]
            for e in sim.events("hife") if e.fields.get("req") == "HIFE_SCAN"]


def tp_lines(tps):
    return "".join("tp %d %s %d %s\n" % tp for tp in tps)


@pytest.mark.parametrize("demod", ["avl62x1", "si2166"])
def test_ku_satellite_on_both_polarisations_and_bands(hife_board, demod):
    truth = [(rf, pol, sr, "DVBS" if i % 3 == 0 else "DVBS2") for i, (rf, pol, sr) in enumerate(KU_SATELLITE)]
    sim = hife_board(demod, tp_lines(truth))
    result = scan(sim, *FOUR_PASSES, timeout=120)
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert result.lines[0] == "PROFIL 0 hife " + NIM_NAMES[demod]
    found = [parse_tp(line) for line in result.tagged("TP")]
    missing, extra = matches([(rf, sr, letter) for rf, sr, letter, _, _ in found],
                             [(rf, pol, sr) for rf, pol, sr, _ in truth])
    assert missing == [] and extra == []
    assert result.lines[-1].startswith("GATA %d " % len(truth))
    assert_lines_agree_with_passes(result)
    # The delivery system of each carrier, as the demodulator saw it.
    systems = {(rf, pol): 0 if system == "DVBS" else 1 for rf, pol, _, system in truth}
    for line in result.tagged("TP"):
        rf, _, letter, _, last = parse_tp(line)
        assert last == 0
        assert tp_system(line) == [v for (t, p), v in systems.items() if p == letter and abs(t - rf) <= 500][0]
    assert [line.split()[2] for line in result.tagged("JURNAL") if line.startswith("JURNAL trecere ")] == \
        ["1", "2", "3", "4"]
    assert result.percents()[-1] == 100
    # 34 slices of 36 MHz on the AVL62X1, 8 of 150 MHz on the Si2166, per pass;
    # the AVL62X1 is told to stop at the end.
    sent = requests(sim)
    if demod == "avl62x1":
        assert len(sent) == 4 * 34 + 1 and sent[-1] == "stop" and "stop" not in sent[:-1]
    else:
        assert len(sent) == 4 * 8 and "stop" not in sent


def test_avl62x1_lines_and_requests(hife_board):
    sim = hife_board("avl62x1", "tp 10750000 H 27500 DVBS\n")
    result = scan(sim, "--trecere", "H,0,950000,1022000")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert result.without("PROGRES")[:-1] == [
        "PROFIL 0 hife AVL62X1 (internal)",
        "JURNAL hife-rate 1000 45000",
        "PORNIT 1 72000",
        # Tone off, 18 V and the final tone with its 150 ms pause: a quick
        # set-up, repeated quietly 400 ms after every start.
        "JURNAL hife-avl pas 36000 lnb-ms 153 dupa-pornire 1",
        "TRECERE 1 H 0 950000 1022000",
        # 400 ms + 36 MHz x 60 ms, seen at the 50 ms polls that follow the
        # 400 ms pause and the 153 ms set-up.
        "JURNAL felie 950000 986000 stare 0 ms 2603",
        "JURNAL tp-hife 1000 27500 1000000 120 5 0 0 0",
        "TP 10750000 27500 0 H 1000000 0",
        "JURNAL felie 986000 1022000 stare 1 ms 2603",
        "JURNAL trecere 1 ms 5206 gasite 1",
    ]
    assert result.lines[-1] == "GATA 1 5500"
    # Centre and centre + 36 MHz; the rates in kS/s.
    assert requests(sim) == [[968, 1004, 1000, 45000, 0], [1004, 1040, 1000, 45000, 0], "stop"]
    assert [e.args for e in sim.events("voltage")] == [["18"]] * 3


def test_si2166_lines_and_requests(hife_board):
    # A carrier in the overlap of the two slices is reported once.
    sim = hife_board("si2166", "tp 10854000 H 22000\n")
    result = scan(sim, "--trecere", "H,0,950000,1200500")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert result.without("PROGRES")[:-1] == [
        "PROFIL 0 hife Si2166 (internal)",
        "JURNAL hife-rate 1000 45000",
        "PORNIT 1 250500",
        "TRECERE 1 H 0 950000 1200500",
        "JURNAL tp-hife 1104 22000 1104000 120 6 0 0 0",
        "TP 10854000 22000 1 H 1104000 0",
        "JURNAL felie 950000 1108000 stare 1 ms 24700",
        "JURNAL tp-hife 1104 22000 1104000 120 6 0 0 0",
        "JURNAL felie 1100000 1200500 stare 1 ms 16150",
        "JURNAL trecere 1 ms 40850 gasite 1",
    ]
    # The slice end rounded up to whole MHz; no stop request at the end.
    assert requests(sim) == [[950, 1108, 1000, 45000, 0], [1100, 1201, 1000, 45000, 0]]
    assert sim.events("voltage")[0].args == ["18"] and len(sim.events("voltage")) == 1


def test_whole_pass_as_one_slice(hife_board):
    sim = hife_board("si2166", "tp 11000000 V 27500\n")
    result = scan(sim, "--felie", "0", "--trecere", "V,0,1000000,1500500")
    assert result.rc == 0
    assert requests(sim) == [[1000, 1501, 1000, 45000, 0]]
    assert [parse_tp(line)[:4] for line in result.tagged("TP")] == [(11000000, 27500, "V", 1250000)]


@pytest.mark.parametrize("args, tuner_min, lines, request_min, found", [
    # Lower than 1000 kS/s only as far as the tuner goes (rounded up to kS/s).
    (["--rata-min", "500"], 1000000, ["JURNAL hife-tuner-min 1000000"], 1000, {1500}),
    (["--rata-min", "500"], 300000, ["JURNAL hife-tuner-min 300000"], 500, {700, 1500}),
    (["--rata-min", "500"], 699001, ["JURNAL hife-tuner-min 699001"], 700, {700, 1500}),
    (["--rata-min", "500"], 0, ["JURNAL hife-tuner-min 0"], 1000, {1500}),
    (["--rata-min", "2000"], 1000000, [], 2000, set()),
    ([], 300000, [], 1000, {1500}),
])
def test_smallest_symbol_rate(hife_board, args, tuner_min, lines, request_min, found):
    head = 'frontend 0 name="DVB S2 Tuner" srmin=%d\nlnb lo=9750,10600\n' % tuner_min
    # The demodulator reports only carriers within the rates asked for.
    sim = hife_board("avl62x1", "tp 10760000 H 700\ntp 10800000 H 1500\n", head=head)
    result = scan(sim, "--trecere", "H,0,1000000,1060000", *args)
    assert result.rc == 0
    assert result.lines[1:len(lines) + 2] == lines + ["JURNAL hife-rate %d 45000" % request_min]
    assert {tuple(r[2:4]) for r in requests(sim) if r != "stop"} == {(request_min, 45000)}
    assert {parse_tp(line)[1] for line in result.tagged("TP")} == found


def test_frontend_information_that_fails(hife_board):
    sim = hife_board("avl62x1", "fail FE_GET_INFO EIO\n")
    result = scan(sim, "--rata-min", "500", "--trecere", "H,0,1000000,1060000")
    assert result.rc == 0
    assert result.lines[1:3] == ["JURNAL hife-tuner-min 0", "JURNAL hife-rate 1000 45000"]


def test_diseqc_selects_the_satellite(hife_board):
    sats = "satellite one committed=0\ntp 10750000 H 27500\nsatellite two committed=1\ntp 10850000 H 27500\n"
    for port, rf in (("0", 10750000), ("1", 10850000)):
        sim = hife_board("avl62x1", sats)
        result = scan(sim, "--diseqc-port", port, "--trecere", "H,0,950000,1130000")
        assert [parse_tp(line)[0] for line in result.tagged("TP")] == [rf]
        # The quiet set-ups after each start report nothing.
        assert len([line for line in result.lines if line.startswith("JURNAL diseqc ")]) == 3
        assert len(sim.events("diseqc")) == 3 + 5


def test_slow_lnb_set_up_is_not_repeated(hife_board):
    sim = hife_board("avl62x1", "tp 10750000 H 27500\n")
    result = scan(sim, "--diseqc-pauza-dupa-ton", "1297", "--trecere", "H,0,950000,1022000")
    assert result.lines[3] == "JURNAL hife-avl pas 36000 lnb-ms 1300 dupa-pornire 0"
    assert len(sim.events("voltage")) == 1
    assert [line.split()[5] for line in result.tagged("JURNAL") if line.startswith("JURNAL felie ")] == ["0", "1"]
    # One millisecond less is still quick.
    sim = hife_board("avl62x1", "tp 10750000 H 27500\n")
    result = scan(sim, "--diseqc-pauza-dupa-ton", "1296", "--trecere", "H,0,950000,1022000")
    assert result.lines[3] == "JURNAL hife-avl pas 36000 lnb-ms 1299 dupa-pornire 1"


@pytest.mark.parametrize("demod, expected", [
    # The AVL62X1 tries a slice twice, 200 ms apart.
    ("avl62x1", ["JURNAL hife-pornire %d" % errno.EIO, "JURNAL hife-reia 968 1004", "JURNAL felie 950000 986000 stare 0"]),
    ("si2166", ["JURNAL hife-pornire %d" % errno.EIO, "JURNAL felie 950000 1108000 stare -1"]),
])
def test_failed_scan_request(hife_board, demod, expected):
    sim = hife_board(demod, "fail HIFE_SCAN EIO from=1 count=1\n")
    result = scan(sim, "--trecere", "H,0,950000,2150000")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    log = [line for line in result.lines if line.split()[:2] in (["JURNAL", "hife-pornire"], ["JURNAL", "hife-reia"],
                                                                  ["JURNAL", "felie"])]
    assert [" ".join(line.split()[:6]) if "felie" in line else line for line in log[:len(expected)]] == expected
    assert not result.tagged("EROARE")


@pytest.mark.parametrize("demod, timeout_ms, expected", [
    ("avl62x1", 120000, ["JURNAL hife-reia 968 1004", "JURNAL felie 950000 986000 stare 0"]),
    ("si2166", 180000, ["JURNAL felie 950000 1108000 stare -1"]),
])
def test_scan_that_never_ends_is_stopped(hife_board, demod, timeout_ms, expected):
    sim = hife_board(demod, "stall HIFE_SCAN from=1 count=1\n")
    result = scan(sim, "--trecere", "H,0,950000,2150000")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    log = [" ".join(line.split()[:6]) if " felie " in line else line
           for line in result.lines if line.startswith(("JURNAL hife-reia", "JURNAL felie"))]
    assert log[:len(expected)] == expected
    scans = [e for e in sim.events("hife") if e.fields.get("req") == "HIFE_SCAN"]
    assert scans[0].fields.get("stall") == "1" and "stop" in scans[1].args
    assert timeout_ms <= (scans[1].t - scans[0].t) / 1000 < timeout_ms + 100
    # The progress went on while it waited, and never back.
    assert result.percents()[-1] == 100


# What the table read answers: the records copied, or 0 as most device
# requests do on success.
READ_ANSWERS = ["count", "zero"]


@pytest.mark.parametrize("read", READ_ANSWERS)
@pytest.mark.parametrize("change, reported", [
    (2, [10800000, 10830000]),                        # two came in after the poll
    (-1, [10800000, 10830000, 10860000]),             # one was gone at the read
])
def test_count_that_changes_between_poll_and_read(hife_board, change, reported, read):
    tps = "".join("tp %d H 22000\n" % rf for rf in (10800000, 10830000, 10860000, 10890000))
    sim = hife_board("si2166", tps + "recount HIFE_SCAN %d\n" % change, hife="read=" + read)
    result = scan(sim, "--felie", "0", "--trecere", "H,0,1000000,1200000")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert [parse_tp(line)[0] for line in result.tagged("TP")] == reported
    counts = [e.fields for e in sim.events("hife") if e.fields.get("req") == "HIFE_RESULTS"]
    assert counts == [{"fd": counts[0]["fd"], "req": "HIFE_RESULTS", "count": str(4 - max(change, 0))},
                      {"fd": counts[0]["fd"], "req": "HIFE_RESULTS", "read": str(4 + min(change, 0))}]
    assert [line.split()[5] for line in result.lines if line.startswith("JURNAL felie ")] == [str(4 - max(change, 0))]


@pytest.mark.parametrize("read", READ_ANSWERS)
def test_slice_of_more_than_a_thousand_carriers(hife_board, read):
    # A whole pass of narrow carriers, 1 MHz apart, as one slice.
    rfs = [10701000 + 1000 * i for i in range(1010)]
    sim = hife_board("si2166", "".join("tp %d H 1000\n" % rf for rf in rfs),
                     hife="scan_ms=1000 ms_per_mhz=10 read=" + read)
    result = scan(sim, "--felie", "0", "--trecere", "H,0,950000,2150000")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert [parse_tp(line)[0] for line in result.tagged("TP")] == rfs
    assert [line.split()[5] for line in result.lines if line.startswith("JURNAL felie ")] == ["1010"]
    assert result.lines[-1].startswith("GATA 1010 ")


@pytest.mark.parametrize("demod, slice_ms", [("avl62x1", 3000), ("si2166", 30000)])
def test_progress_while_a_slice_runs(hife_board, demod, slice_ms):
    # One slice that takes 4 s, the whole run's work: after each 50 ms poll
    # the progress is the time since the slice began over what a slice
    # usually takes, at most 100 %.
    sim = hife_board(demod, hife="scan_ms=4000 ms_per_mhz=0")
    # A slow LNB set-up: no quiet repeat before the polls.
    result = scan(sim, "--diseqc-pauza-dupa-ton", "1297", "--trecere", "H,0,1000000,1040000")
    assert result.rc == 0
    assert "JURNAL felie 1000000 1040000 stare 0 ms 4000" in result.lines
    polled = [min(50 * k * 100 // slice_ms, 100) for k in range(1, 81)]
    assert result.percents() == sorted(set(polled + [100]))


def test_tuner_that_cannot_be_selected(hife_board):
    sim = hife_board("avl62x1", "fail HIFE_SELECT_TUNER ENODEV\n")
    result = scan(sim, "--trecere", "H,0,950000,2150000")
    assert (result.rc, result.lines) == (1, ["PROFIL 0 hife AVL62X1 (internal)", "EROARE %d hife-alege" % errno.ENODEV])


def test_frontend_that_cannot_be_opened(hife_board):
    sim = hife_board("avl62x1", "fail open ENODEV\n")
    result = scan(sim, "--trecere", "H,0,950000,2150000")
    assert (result.rc, result.lines) == (1, ["PROFIL 0 hife AVL62X1 (internal)", "EROARE 1 frontend-deschidere"])


@pytest.mark.parametrize("fault", ["hang HIFE_RESULTS from=4", "hang HIFE_SCAN from=2"])
def test_watchdog_ends_a_hung_device_request(hife_board, fault):
    sim = hife_board("avl62x1", fault + "\n")
    sim.write_file("/proc/stb/parameters/tuner_used", "1\n")
    result = scan(sim, "--timp-max", "1", "--trecere", "H,0,950000,2150000")
    assert result.rc == 4
    assert result.lines[-1] == "EROARE 4 blocat"
    assert not result.tagged("OPRIT") and not result.tagged("GATA")
    assert sim.read_file("/proc/stb/parameters/tuner_used") == "0\n"


def test_time_limit_stops_the_slice(hife_board):
    sim = hife_board("si2166")
    result = scan(sim, "--timp-max", "10", "--trecere", "H,0,950000,2150000")
    assert result.rc == 3
    assert_run_shape(result, "OPRIT")
    assert result.lines[-2] == "JURNAL timp-depasit 10"
    assert [line.split()[:6] for line in result.lines if line.startswith("JURNAL felie ")] == \
        [["JURNAL", "felie", "950000", "1108000", "stare", "-1"]]
    assert requests(sim)[-1] == "stop"
    assert 10000 < int(result.lines[-1].split()[2]) <= 10500


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP])
def test_stop_signal_during_a_slice(hife_board, signum):
    sim = hife_board("avl62x1", clock="real")
    process = sim.start([SCANNER, "--trecere", "H,0,950000,2150000", "--trecere", "V,0,950000,2150000"])
    try:
        lines = read_until(process, "TRECERE")
        # Once the slice's scan runs.
        deadline = time.monotonic() + 20
        while not requests(sim) and time.monotonic() < deadline:
            time.sleep(0.01)
        process.send_signal(signum)
        started = time.monotonic()
        result = rest_of(process, lines)
        assert time.monotonic() - started < 3
    finally:
        if process.poll() is None:
            process.kill()
    assert result.rc == 0
    assert_run_shape(result, "OPRIT")
    assert len(result.tagged("TRECERE")) == 1
    assert [line.split()[:6] for line in result.lines if line.startswith("JURNAL felie ")] == \
        [["JURNAL", "felie", "950000", "986000", "stare", "-1"]]
    # Stopped in the slice, then once more as every AVL62X1 scan ends.
    assert requests(sim)[1:] == ["stop", "stop"]
