"""The scanner's command line, version line, mode choice and probe, as a host
sees them, under the DVB driver stand-in with the board's /proc fixtures."""

import pytest
from conftest import FRONTEND, FULL_PASS, TUNER_LIBRARY, scan
from zynsim import dvb

AV2018_LINE = "0: DVB-S2 %s a b c d 0xC8 AV2018 0xC4 e\n"


@pytest.mark.parametrize("args, word", [
    (["--tuner", "9", "--versiune"], "argument-gresit"),
    (["--trecere", "X,0,950000,2150000"], "trecere-gresita"),
    (["--cunoscut", "999999,27500,H"], "cunoscut-gresit"),
    (["--rate", ",27000"], "rate-gresite"),
    (["--sonda", "--diseqc-port", "1", "--diseqc-octet", "240"], "diseqc-dublu"),
    (["--lo-jos", "5150"], "lo-amestecat"),
    (FULL_PASS + ["--pasi-ms"], "argument-gresit"),
    (FULL_PASS + ["trecere"], "argument-gresit"),
])
def test_argument_errors_are_the_only_line(make_sim, args, word):
    sim = make_sim()
    result = scan(sim, *args)
    assert result.rc == 2
    assert result.lines == ["EROARE 2 " + word]
    # Nothing opened before the arguments were accepted.
    assert sim.events("open") == [] and sim.events("file") == []


@pytest.mark.parametrize("args", [["--versiune"], ["--versiune", "--tuner", "9"], ["--sonda", "--versiune"]])
def test_version(make_sim, args):
    result = scan(make_sim(), *args)
    assert (result.rc, result.lines) == (0, ["zyn-blindscan 0.8.0"])


def test_probe_on_a_plain_satellite_frontend(make_sim):
    sim = make_sim()
    result = scan(sim, "--sonda")
    assert result.rc == 0
    assert result.lines == ["PROFIL 0 pasi DVB_S2_Tuner", "JURNAL pasi-motiv proc-tuner-lipsa",
                            "JURNAL frontend-tinut 0", "SONDA 0 pasi"]
    # The steps test opens read-only and closes again.
    opens = sim.events("open")
    assert len(opens) == 1 and opens[0].fields["access"] == "ro"
    assert len(sim.events("close")) == 1


@pytest.mark.parametrize("name, shown", [
    ("", "dvb"),
    ("A\tB C", "A_B_C"),
    ("x" * 50, "x" * 40),
])
def test_frontend_name_in_the_profile_line(make_sim, name, shown):
    result = scan(make_sim('frontend 0 name="%s"\n' % name), "--sonda")
    assert result.lines[0] == "PROFIL 0 pasi " + shown


def test_probe_names_the_process_holding_the_frontend(make_sim):
    sim = make_sim()
    with sim.hold(0) as pid:
        result = scan(sim, "--sonda")
    assert result.lines[-2:] == ["JURNAL frontend-tinut %d" % pid, "SONDA 0 pasi"]


def test_steps_asked_on_a_frontend_that_is_not_a_satellite(make_sim):
    sim = make_sim('frontend 0 type=qam name="Cable"\n')
    probe = scan(sim, "--sonda", "--pasi")
    assert (probe.rc, probe.lines) == (0, ["JURNAL tuner-used -1 frontend-tinut 0", "SONDA 1 cerut"])
    run = scan(sim, "--pasi", *FULL_PASS)
    assert (run.rc, run.lines) == (1, ["EROARE 1 cerut"])


def test_no_frontend_at_all(make_sim):
    sim = make_sim("")
    assert scan(sim, "--sonda").lines == ["JURNAL tuner-used -1 frontend-tinut 0", "SONDA 1 proc-tuner-lipsa"]
    run = scan(sim, *FULL_PASS)
    assert (run.rc, run.lines) == (1, ["EROARE 1 proc-tuner-lipsa"])


def test_failed_frontend_information_leaves_nothing_open(make_sim):
    sim = make_sim(FRONTEND + "fail FE_GET_INFO EIO\n")
    result = scan(sim, "--sonda")
    assert result.lines[-1] == "SONDA 1 proc-tuner-lipsa"
    assert len(sim.events("open")) == len(sim.events("close")) == 1


def test_passes_are_checked_before_any_mode(make_sim):
    result = scan(make_sim(), "--tuner", "0")
    assert result.rc == 2
    assert result.lines == ["PROFIL 0 pasi DVB_S2_Tuner", "JURNAL pasi-motiv proc-tuner-lipsa",
                            "EROARE 2 fara-treceri"]
    # Even where no mode could run.
    assert scan(make_sim(""), "--tuner", "0").lines == ["EROARE 2 fara-treceri"]


@pytest.fixture
def board(make_sim):
    """A board with a "/proc/msp/tuner" line; returns (sim, run(args))."""

    def make(third_column="2", tuner_used="0\n", description=FRONTEND):
        sim = make_sim(description)
        sim.write_file("/proc/msp/tuner", "Tuner information\n" + AV2018_LINE % third_column)
        if tuner_used is not None:
            sim.write_file("/proc/stb/parameters/tuner_used", tuner_used)
        return sim

    return make


def test_chip_library_board_with_a_complete_library(board):
    sim = board()
    probe = scan(sim, "--sonda", "--lib", TUNER_LIBRARY)
    assert (probe.rc, probe.lines) == (0, ["PROFIL 0 2 0xc8 AV2018 0xc4 0x22",
                                           "JURNAL tuner-used 0 frontend-tinut 0", "SONDA 0 gata"])
    run = scan(sim, "--lib", TUNER_LIBRARY, *FULL_PASS)
    assert run.rc == 0
    assert run.lines[:3] == ["PROFIL 0 2 0xc8 AV2018 0xc4 0x22", "JURNAL pornire-tuner-ms 0", "PORNIT 1 1200000"]
    assert run.lines[-1].startswith("GATA 0 ")


@pytest.mark.parametrize("setup, args, reason", [
    ({}, ["--lib", "libm.so.6"], "simboluri-lipsa"),
    ({}, ["--lib", dvb.tuner_library(partial=True)], "simboluri-lipsa"),
    ({"tuner_used": None}, ["--lib", TUNER_LIBRARY], "tuner-used-lipsa"),
    ({"tuner_used": "none\n"}, ["--lib", TUNER_LIBRARY], "tuner-used-lipsa"),
    ({}, ["--lib", TUNER_LIBRARY, "--pasi"], "cerut"),
])
def test_chip_library_board_falls_back_to_steps(board, setup, args, reason):
    result = scan(board(**setup), "--sonda", *args)
    assert result.rc == 0
    assert result.lines == ["PROFIL 0 2 0xc8 AV2018 0xc4 0x22", "PROFIL 0 pasi DVB_S2_Tuner",
                            "JURNAL pasi-motiv " + reason, "JURNAL frontend-tinut 0", "SONDA 0 pasi"]


def test_library_that_cannot_be_loaded(board):
    result = scan(board(), "--sonda", "--lib", "/nonexistent/libhi_msp.so")
    assert result.lines[0] == "PROFIL 0 2 0xc8 AV2018 0xc4 0x22"
    # The loader's words for the last candidate.
    assert result.lines[1].startswith("JURNAL dlopen /usr/lib/libhi_msp.so: ")
    assert result.lines[2:] == ["PROFIL 0 pasi DVB_S2_Tuner", "JURNAL pasi-motiv biblioteca-lipsa",
                                "JURNAL frontend-tinut 0", "SONDA 0 pasi"]


@pytest.mark.parametrize("third, shown", [("1", "1"), ("-1", "-1"), ("-2147483648", "-2147483648"), ("2147483647", "2147483647")])
def test_unknown_board_prints_the_line_as_the_target_does(board, third, shown):
    result = scan(board(third_column=third), "--sonda")
    assert result.lines[:3] == ["PROFIL 0 %s 0xc8 AV2018 0xc4 0x0" % shown, "PROFIL 0 pasi DVB_S2_Tuner",
                                "JURNAL pasi-motiv placa-necunoscuta"]


def test_unknown_board_without_a_satellite_frontend(board):
    sim = board(third_column="1", description="")
    result = scan(sim, "--sonda")
    assert result.lines == ["PROFIL 0 1 0xc8 AV2018 0xc4 0x0", "JURNAL tuner-used 0 frontend-tinut 0",
                            "SONDA 1 placa-necunoscuta"]


NIMS = "NIM Socket 0:\n\tType: DVB-S2\n\tName: %s\nNIM Socket 1:\n\tName: BCM4506\n"


@pytest.mark.parametrize("name", ["AVL62X1 (internal)", "Si2166-B"])
def test_hife_board(make_sim, name):
    sim = make_sim(FRONTEND + "hife\n")
    sim.write_file("/proc/bus/nim_sockets", NIMS % name)
    probe = scan(sim, "--sonda")
    assert (probe.rc, probe.lines) == (0, ["PROFIL 0 hife " + name, "JURNAL frontend-tinut 0", "SONDA 0 hife"])
    run = scan(sim, *FULL_PASS, timeout=120)
    assert run.rc == 0
    assert run.lines[:3] == ["PROFIL 0 hife " + name, "JURNAL hife-rate 1000 45000", "PORNIT 1 1200000"]
    assert run.lines[-1].startswith("GATA 0 ")


@pytest.mark.parametrize("why", ["steps asked", "other NIM", "other tuner", "no access", "board profile"])
def test_hife_not_chosen(make_sim, why):
    description = FRONTEND + "hife\n"
    name, args = "AVL62X1", ["--sonda"]
    if why == "steps asked":
        args.append("--pasi")
    elif why == "other NIM":
        name = "BCM4506"
    elif why == "other tuner":
        args += ["--tuner", "1"]
        description += 'frontend 1 name="Second"\n'
    elif why == "no access":
        description += "deny /dev/hife w\n"
    sim = make_sim(description)
    sim.write_file("/proc/bus/nim_sockets", NIMS % name)
    if why == "board profile":
        sim.write_file("/proc/msp/tuner", AV2018_LINE % "2")
    result = scan(sim, *args)
    assert result.rc == 0
    assert not any(" hife" in line for line in result.lines)
    assert result.lines[-1] in ("SONDA 0 pasi", "SONDA 0 gata")
