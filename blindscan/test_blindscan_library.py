"""Chip-library scans: the board's tuner library (its stand-in in sim/hi-msp,
over the DVB stand-in's dish and clock) driving tuner and LNB and calling
back with what it finds."""

import os
import signal
import time

import pytest
from conftest import (FOUR_PASSES, FRONTEND, KU_SATELLITE, SCANNER, TUNER_LIBRARY, Scan,
                      assert_lines_agree_with_passes, assert_run_shape, matches, parse_tp, scan)

PROFILE = "PROFIL 0 2 0xc8 AV2018 0xc4 0x22"
TUNER_USED = "/proc/stb/parameters/tuner_used"
LIB = ["--lib", TUNER_LIBRARY]


@pytest.fixture
def library_board(make_sim):
    """library_board(extra description, clock) -> a stand-in whose board the
    first profile matches, with the tuner free."""

    def make(extra="", clock="virtual", head=FRONTEND):
        sim = make_sim(head + extra, clock=clock)
        sim.install_fixture("msp-tuner-av2018.txt", "/proc/msp/tuner")
        sim.install_fixture("tuner-used-free.txt", TUNER_USED)
        return sim

    return make


def within_a_look(lines, expected):
    """Lines as expected, but for the milliseconds of slices, passes and the
    end, which may differ by the library's 20 ms look: its thread starts on
    a clock that other threads may already have moved on."""
    def shape(line):
        words = line.split()
        timed = {"felie": 7, "trecere": 4}.get(words[1]) if words[0] == "JURNAL" else None
        if words[0] == "GATA":
            timed = 2
        return (words[:timed] + words[timed + 1:], int(words[timed])) if timed else (words, None)

    if len(lines) != len(expected):
        assert lines == expected
    for got, want in zip(lines, expected):
        (got_words, got_ms), (want_words, want_ms) = shape(got), shape(want)
        if got_words != want_words or (want_ms is not None and abs(got_ms - want_ms) > 40):
            assert got == want
    return True


def calls(sim):
    """The library's entry points as they were called, in order."""
    return [e.fields["call"] for e in sim.events("lib") if "call" in e.fields]


def tuner_used_writes(sim):
    return len([e for e in sim.events("file") if e.fields["path"] == TUNER_USED and e.fields["access"] == "w"])


def test_ku_satellite_on_both_polarisations_and_bands(library_board):
    sim = library_board("".join("tp %d %s %d\n" % tp for tp in KU_SATELLITE))
    result = scan(sim, *LIB, *FOUR_PASSES, timeout=120)
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    found = [parse_tp(line) for line in result.tagged("TP")]
    missing, extra = matches([(rf, sr, letter) for rf, sr, letter, _, _ in found], KU_SATELLITE)
    assert missing == [] and extra == []
    assert result.lines[-1].startswith("GATA %d " % len(KU_SATELLITE))
    assert_lines_agree_with_passes(result)
    assert {last for _, _, _, _, last in found} == {12}  # the library's quality byte
    assert result.percents()[-1] == 100
    assert len([e for e in sim.events("lib") if "request" in e.fields]) == 4 * 8
    assert sim.read_file(TUNER_USED) == "0\n" and tuner_used_writes(sim) == 2


def test_lines_records_and_calls(library_board):
    # A carrier in the overlap of the two slices is reported once.
    sim = library_board("tp 10854000 H 22000\n")
    result = scan(sim, *LIB, "--trecere", "H,0,950000,1200500")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    raw = "JURNAL tp-brut 709ea500 80b14f01 00000000 0c010000"
    assert within_a_look(result.without("PROGRES"), [
        PROFILE,
        "JURNAL pornire-tuner-ms 0",
        "PORNIT 1 250500",
        "TRECERE 1 H 0 950000 1200500",
        raw,
        "TP 10854000 22000 -1 H 1104000 12",
        # 300 ms + 158 MHz x 40 ms, seen at the library's next 20 ms look.
        "JURNAL felie 950000 1108000 stare 2 ms 6640",
        raw,
        "JURNAL felie 1100000 1200500 stare 2 ms 4340",
        "JURNAL trecere 1 ms 10980 gasite 1",
        "GATA 1 11000",
    ])
    events = [e for e in sim.events("lib")]
    assert [(e.fields.get("call"), e.fields.get("record"), e.fields.get("request")) for e in events] == [
        ("HI_UNF_TUNER_Init", None, None),
        ("HI_UNF_TUNER_Open", None, None),
        ("HI_UNF_TUNER_SetAttr", "2,29,196,284,200,3,2,34", None),
        ("HI_UNF_TUNER_SetSatAttr", "24000,26214440,0,0,0,0,0,0,1,0", None),
        ("HI_UNF_TUNER_SetLNBConfig", "1,9750,10600,0,1,0,0,0", None),
        ("HI_UNF_TUNER_SetLNBPower", None, None),
        (None, None, "1,0,0,950000,1108000,0"),
        ("TUNER_BlindScanProcess", None, None),
        (None, None, "1,0,0,1100000,1200500,0"),
        ("TUNER_BlindScanProcess", None, None),
        ("HI_UNF_TUNER_Close", None, None),
        ("HI_UNF_TUNER_DeInit", None, None),
    ]
    assert events[5].fields["power"] == "1"
    # Marked as used before the library is touched, and free again after.
    writes = [e for e in sim.events() if e.kind == "lib" or (e.kind == "file" and e.fields["access"] == "w")]
    assert writes[0].kind == "file" and writes[-1].kind == "file"
    assert sim.read_file(TUNER_USED) == "0\n"


@pytest.mark.parametrize("oscillators, lnb, tp, line", [
    ("5150,5750", "1,5150,5750,0,0,0,0,0", "tp 4000000 V 30000\n", "TP 4000000 30000 -1 V 1750000 12"),
    ("9750,9750", "0,9750,9750,0,1,0,0,0", "tp 11000000 V 27500\n", "TP 11000000 27500 -1 V 1250000 12"),
])
def test_lnb_record_follows_the_oscillators(library_board, oscillators, lnb, tp, line):
    low, high = oscillators.split(",")
    sim = library_board(tp, head='frontend 0 name="DVB S2 Tuner"\nlnb lo=%s\n' % oscillators)
    result = scan(sim, *LIB, "--lo-jos", low, "--lo-sus", high, "--trecere", "V,1,950000,2150000")
    assert result.rc == 0
    assert [e.fields["record"] for e in sim.events("lib") if e.fields.get("call") == "HI_UNF_TUNER_SetLNBConfig"] \
        == [lnb]
    assert result.tagged("TP") == [line]


def test_second_board_profile(library_board):
    sim = library_board(head='frontend 1 name="DVB S2 Tuner"\nlnb lo=9750,10600\n')
    result = scan(sim, *LIB, "--tuner", "1", "--trecere", "H,0,950000,1100000")
    assert result.rc == 0
    assert result.lines[0] == "PROFIL 1 1 0xc8 AV2018 0xc4 0x1d"
    attributes = [e.fields for e in sim.events("lib") if e.fields.get("call") == "HI_UNF_TUNER_SetAttr"]
    assert attributes == [{"call": "HI_UNF_TUNER_SetAttr", "tuner": "1", "record": "2,29,196,284,200,3,1,29",
                           "result": "0"}]


UNDONE = ["HI_UNF_TUNER_Close", "HI_UNF_TUNER_DeInit"]


@pytest.mark.parametrize("entry, status, word, after", [
    ("HI_UNF_TUNER_Init", "-5", "init", []),
    ("HI_UNF_TUNER_Open", "-5", "deschidere", ["HI_UNF_TUNER_DeInit"]),
    ("HI_UNF_TUNER_SetAttr", "0x80000001", "atribute", UNDONE),
    ("HI_UNF_TUNER_SetSatAttr", "-5", "atribute-satelit", UNDONE),
    ("HI_UNF_TUNER_SetLNBConfig", "7", "lnb", UNDONE),
    ("HI_UNF_TUNER_SetLNBPower", "-5", "alimentare-lnb", UNDONE),
])
def test_failing_entry_point_is_undone(library_board, entry, status, word, after):
    sim = library_board("fail %s %s\n" % (entry, status))
    result = scan(sim, *LIB, "--trecere", "H,0,950000,2150000")
    shown = str(int(status, 0) - (1 << 32) if int(status, 0) >= 1 << 31 else int(status, 0))
    assert (result.rc, result.lines) == (1, [PROFILE, "EROARE %s %s" % (shown, word)])
    made = calls(sim)
    assert made[-1 - len(after):] == [entry] + after
    assert "TUNER_BlindScanProcess" not in made
    assert sim.read_file(TUNER_USED) == "0\n" and tuner_used_writes(sim) == 2


def test_tuner_that_cannot_be_marked_as_used(library_board):
    sim = library_board("deny %s w\n" % TUNER_USED)
    result = scan(sim, *LIB, "--trecere", "H,0,950000,2150000")
    assert (result.rc, result.lines) == (1, [PROFILE, "EROARE 1 tuner-used"])
    assert calls(sim) == []


def test_empty_library_name_is_not_a_candidate(library_board):
    sim = library_board()
    # Without the usual names on the search path, no candidate loads.
    probe = scan(sim, "--sonda", "--lib", "")
    assert probe.lines[1].startswith("JURNAL dlopen /usr/lib/libhi_msp.so: ")
    assert probe.lines[2:] == ["PROFIL 0 pasi DVB_S2_Tuner", "JURNAL pasi-motiv biblioteca-lipsa",
                               "JURNAL frontend-tinut 0", "SONDA 0 pasi"]
    # With them, the usual name is found.
    # (Within the folder that the scanner's private /tmp keeps.)
    folder = os.path.join(sim.dir, "libs")
    os.mkdir(folder)
    os.symlink(os.path.abspath(TUNER_LIBRARY), os.path.join(folder, "libhi_msp.so"))
    env = {"LD_LIBRARY_PATH": folder}
    probe = scan(sim, "--sonda", "--lib", "", env=env)
    assert probe.lines == [PROFILE, "JURNAL tuner-used 0 frontend-tinut 0", "SONDA 0 gata"]
    run = scan(sim, "--lib", "", "--trecere", "H,0,950000,1100000", env=env)
    assert run.rc == 0 and run.lines[-1].startswith("GATA 0 ")


@pytest.mark.parametrize("fault", ["hang TUNER_BlindScanProcess", "hang HI_UNF_TUNER_SetLNBPower"])
def test_watchdog_ends_a_hung_library_call(library_board, fault):
    sim = library_board(fault + "\n")
    result = scan(sim, *LIB, "--timp-max", "1", "--trecere", "H,0,950000,2150000")
    assert result.rc == 4
    assert result.lines[-1] == "EROARE 4 blocat"
    assert not result.tagged("OPRIT") and not result.tagged("GATA")
    assert sim.read_file(TUNER_USED) == "0\n"


def test_time_limit_waits_for_the_slice(library_board):
    sim = library_board()
    result = scan(sim, *LIB, "--timp-max", "10", "--trecere", "H,0,950000,2150000")
    assert result.rc == 3
    assert_run_shape(result, "OPRIT")
    assert result.lines[-2] == "JURNAL timp-depasit 10"
    # Noticed at 10250 ms, in the second slice, which ends at 13280 ms.
    assert len([line for line in result.lines if line.startswith("JURNAL felie ")]) == 2
    assert result.lines[-1].split()[2] == "13500"
    assert calls(sim)[-2:] == UNDONE
    assert sim.read_file(TUNER_USED) == "0\n"


def test_stop_signal_waits_for_the_slice(library_board):
    sim = library_board("tunerlib scan_ms=4000 ms_per_mhz=0\n", clock="real")
    process = sim.start([SCANNER, *LIB, "--trecere", "H,0,950000,2150000"])
    try:
        deadline = time.monotonic() + 20
        while not [e for e in sim.events("lib") if "request" in e.fields] and time.monotonic() < deadline:
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
    result = Scan(process.returncode, out, err)
    assert result.rc == 0
    assert_run_shape(result, "OPRIT")
    assert [line.split()[:6] for line in result.lines if line.startswith("JURNAL felie ")] == \
        [["JURNAL", "felie", "950000", "1108000", "stare", "2"]]
    assert calls(sim)[-2:] == UNDONE
    assert sim.read_file(TUNER_USED) == "0\n"


def test_diseqc_options_are_ignored(library_board):
    sats = "satellite one committed=0\ntp 10750000 H 27500\nsatellite two committed=1\ntp 10850000 H 27500\n"
    sim = library_board(sats)
    result = scan(sim, *LIB, "--diseqc-port", "1", "--toneburst", "B", "--trecere", "H,0,950000,1200000")
    assert result.rc == 0
    assert result.lines[1:4] == ["JURNAL pornire-tuner-ms 0", "JURNAL diseqc nesuportat-biblioteca", "PORNIT 1 250000"]
    # The library never switches: only the satellite on the switch's first input.
    assert [parse_tp(line)[0] for line in result.tagged("TP")] == [10750000]
    assert sim.events("diseqc") == [] and sim.events("open") == []


def test_out_of_bounds_record_and_narrow_slices(library_board):
    sim = library_board("tp 10760000 H 400\ntp 10800000 H 500\n")
    result = scan(sim, *LIB, "--felie", "10000", "--trecere", "H,0,1000000,1060000")
    assert result.rc == 0
    assert "JURNAL tp-respins 10760000 400000 0" in result.lines
    assert [parse_tp(line)[:2] for line in result.tagged("TP")] == [(10800000, 500)]
    requests = [e.fields["request"].split(",")[3:5] for e in sim.events("lib") if "request" in e.fields]
    assert requests == [["1000000", "1028000"], ["1020000", "1060000"]]
