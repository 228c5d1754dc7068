"""The LNB and DiSEqC set-up before each pass, as the driver sees it: the
requests in order and the pauses between them (virtual clock, so exact)."""

import errno

import pytest
from conftest import FRONTEND, assert_run_shape, scan, transponders

SEC_KINDS = ("tone", "voltage", "diseqc", "burst", "fault", "tune")


def sec_sequence(sim, passes=1):
    """(what, pause ms after it) for the set-up of each pass, up to its first tuning."""
    events = [e for e in sim.events() if e.kind in SEC_KINDS]
    runs, current = [], None
    for event, following in zip(events, events[1:] + [None]):
        if event.kind == "tune":
            if current is not None:
                runs.append(current)
                current = None
            continue
        if current is None:
            current = []
        what = event.kind + " " + (event.fields["req"] if event.kind == "fault" else event.args[0])
        end = event.t + int(event.fields.get("us", "0"))
        pause = (following.t - end) / 1000 if following is not None else None
        current.append((what, pause))
    return runs[:passes]


def lines_of(result, word):
    return [line for line in result.lines if line.startswith("JURNAL " + word + " ")]


# Two satellites behind a committed switch, one also behind a tone burst.
SWITCHED = FRONTEND + """\
satellite west committed=0
tp 11000000 V 27500
satellite east committed=1
tp 11100000 V 27500
satellite south committed=2 burst=B
tp 11200000 H 27500
"""

NARROW_PASS = ["--rate", "27000"]


def test_without_switches_only_voltage_and_tone(make_sim):
    sim = make_sim(FRONTEND + "tp 11000000 V 27500\n")
    result = scan(sim, "--trecere", "V,1,950000,1000000", "--trecere", "H,0,950000,1000000", *NARROW_PASS)
    assert result.rc == 0
    assert sec_sequence(sim, 2) == [
        [("tone off", 0), ("voltage 13", 0), ("tone on", 150)],
        [("tone off", 0), ("voltage 18", 0), ("tone off", 150)],
    ]
    assert lines_of(result, "diseqc") == lines_of(result, "toneburst") == []


def test_committed_port_selects_the_satellite(make_sim):
    sim = make_sim(SWITCHED)
    result = scan(sim, "--diseqc-port", "1", "--trecere", "V,0,1200000,1400000",
                  "--trecere", "V,0,1200000,1400000", *NARROW_PASS)
    assert result.rc == 0
    assert sec_sequence(sim, 2) == [
        [("tone off", 0), ("voltage 13", 200), ("diseqc e00000", 50), ("diseqc e00003", 150),
         ("diseqc e01038f4", 50), ("tone off", 150)],
        [("tone off", 0), ("voltage 13", 20), ("diseqc e01038f4", 50), ("tone off", 150)],
    ]
    assert lines_of(result, "diseqc") == ["JURNAL diseqc e00000 0", "JURNAL diseqc e00003 0",
                                          "JURNAL diseqc e01038f4 0", "JURNAL diseqc e01038f4 0"]
    assert [tp[0] for tp in transponders(result)] == [pytest.approx(11100000, abs=7000)]
    assert all(e.fields["result"] == "committed:1" for e in sim.events("diseqc") if "e01038" in e.args[0])


def test_burst_first_doubled_with_own_pauses(make_sim):
    sim = make_sim(SWITCHED)
    result = scan(sim, "--diseqc-port", "2", "--toneburst", "B", "--diseqc-ordine", "tc",
                  "--diseqc-secventa-dubla", "--diseqc-pauza-dupa-toneburst", "60",
                  "--diseqc-pauza-inainte-secventa", "90", "--diseqc-pauza-dupa-ton-oprit", "25",
                  "--diseqc-pauza-dupa-ton", "40", "--trecere", "H,1,950000,1000000",
                  "--trecere", "H,0,1350000,1550000", *NARROW_PASS)
    assert result.rc == 0
    # Pause 1 after the first run's command, then pause 3 before the second run.
    assert sec_sequence(sim, 1) == [[
        ("tone off", 25), ("voltage 18", 200), ("diseqc e00000", 50), ("diseqc e00003", 150),
        ("burst B", 60), ("diseqc e01038fb", 50 + 90), ("burst B", 60), ("diseqc e01038fb", 50),
        ("tone on", 40)]]
    assert lines_of(result, "toneburst") == ["JURNAL toneburst B 0"] * 4
    # The second pass (low band) selects the satellite behind port 2 and burst B.
    assert [tp[0] for tp in transponders(result)] == [pytest.approx(11200000, abs=7000)]


def test_repeated_pairs_on_a_later_pass(make_sim):
    sim = make_sim(SWITCHED)
    result = scan(sim, "--diseqc-port", "0", "--diseqc-necomis", "0xF3", "--diseqc-repetari", "1",
                  "--diseqc-pauza-intre-comenzi", "100", "--trecere", "V,0,950000,1000000",
                  "--trecere", "V,0,950000,1000000", *NARROW_PASS)
    assert result.rc == 0
    # Pair pause (100 - 54) / 2 = 23 ms; framing E0 for the first pair, E1 for the repeat.
    assert sec_sequence(sim, 2)[1] == [
        ("tone off", 0), ("voltage 13", 20), ("diseqc e01038f0", 23), ("diseqc e01039f3", 23),
        ("diseqc e11038f0", 23), ("diseqc e11039f3", 50), ("tone off", 150)]


def test_uncommitted_alone_repeated(make_sim):
    sim = make_sim(FRONTEND)
    result = scan(sim, "--diseqc-necomis", "240", "--diseqc-repetari", "2", "--trecere", "H,0,950000,1000000",
                  *NARROW_PASS)
    assert result.rc == 0
    assert sec_sequence(sim, 1) == [[
        ("tone off", 0), ("voltage 18", 200), ("diseqc e00000", 50), ("diseqc e00003", 150),
        ("diseqc e01039f0", 120), ("diseqc e11039f0", 120), ("diseqc e11039f0", 120), ("diseqc e11039f0", 50),
        ("tone off", 150)]]


def test_failed_burst_is_reported_and_the_set_up_goes_on(make_sim):
    sim = make_sim(FRONTEND + "fail FE_DISEQC_SEND_BURST EIO\n")
    result = scan(sim, "--toneburst", "A", "--trecere", "H,0,950000,1000000", *NARROW_PASS)
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    assert lines_of(result, "toneburst") == ["JURNAL toneburst A %d" % errno.EIO]
    assert sec_sequence(sim, 1) == [[("tone off", 0), ("voltage 18", 200), ("fault FE_DISEQC_SEND_BURST", 50),
                                     ("tone off", 150)]]
