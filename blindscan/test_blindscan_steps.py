"""Steps-mode scans of simulated satellites: what the host reads, and what
the tuner was asked to do."""

import pytest
from conftest import (FOUR_PASSES, FRONTEND, KU_SATELLITE, assert_lines_agree_with_passes, assert_run_shape,
                      description, matches, scan, transponders)


def test_one_transponder_exactly(make_sim):
    sim = make_sim(FRONTEND + "tp 10950000 H 27500 DVBS2 snr=12.5\n")
    result = scan(sim, "--trecere", "H,0,1150000,1250000", "--rate", "27000")
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    lines = result.without("PROGRES")
    assert lines[:-2] == [
        "PROFIL 0 pasi DVB_S2_Tuner",
        "JURNAL pasi-motiv proc-tuner-lipsa",
        "JURNAL pasi rate 1 cunoscute 0 asteptare-ms 200 acordari 9",
        "PORNIT 1 9",
        "TRECERE 1 H 0 1150000 1250000",
        # Locked at 1204000; the probe 4000 below locks, the one above not:
        # centre 5000 lower. Rate 27405 locks, then the standard 27500.
        "JURNAL pasi-gasit 10949000 27500 noua",
        "TP 10949000 27500 -1 H 1199000 12",
    ]
    assert lines[-2].startswith("JURNAL trecere 1 ms ") and lines[-2].endswith(" gasite 1 acordari 12")
    assert lines[-1].startswith("GATA 1 ")
    assert result.percents()[-1] == 100
    tunings = [(int(e.fields["if"]), int(e.fields["sr"])) for e in sim.events("tune")]
    assert tunings == [(1156000, 27000000), (1168000, 27000000), (1180000, 27000000), (1192000, 27000000),
                       (1204000, 27000000), (1208000, 27000000), (1200000, 27000000), (1199000, 27405000),
                       (1199000, 27500000), (1228000, 27000000), (1240000, 27000000), (1252000, 27000000)]


def test_ku_satellite_on_both_polarisations_and_bands(make_sim):
    sim = make_sim(description(KU_SATELLITE))
    result = scan(sim, *FOUR_PASSES, timeout=120)
    assert result.rc == 0
    assert_run_shape(result, "GATA")
    found = transponders(result)
    missing, extra = matches([(rf, sr, pol) for rf, sr, pol, _, _ in found],
                             [(rf, pol, sr) for rf, pol, sr in KU_SATELLITE])
    assert missing == [] and extra == []
    assert result.lines[-1].startswith("GATA %d " % len(KU_SATELLITE))
    assert len(result.tagged("TRECERE")) == 4
    assert [line.split()[2] for line in result.lines if line.startswith("JURNAL trecere ")] == ["1", "2", "3", "4"]
    # Every "TP" line's IF and RF agree with its pass: polarisation and oscillator.
    assert_lines_agree_with_passes(result)
    # A transponder in the overlap of the bands (11719000 H) is reported once.
    assert len([f for f in found if abs(f[0] - 11719000) < 7000]) == 1
    assert result.percents()[-1] == 100


@pytest.mark.parametrize("api, announced", [("5.8", True), ("5.10", False), ("5.11", False)])
def test_stream_id_on_multistream_frontends(make_sim, api, announced):
    sim = make_sim('frontend 0 name="DVB S2 Tuner" multistream=1 api=%s\n' % api)
    result = scan(sim, "--trecere", "H,0,950000,1000000")
    line = "JURNAL pasi-flux-implicit DTV_STREAM_ID fara filtru trimis anume"
    assert result.lines.count(line) == (1 if announced else 0)
    streams = {e.fields["stream"] for e in sim.events("tune")}
    assert streams == ({"4294967295"} if announced else {"none"})


def test_without_multistream_no_stream_id(make_sim):
    sim = make_sim('frontend 0 name="DVB S2 Tuner" api=5.8\n')
    result = scan(sim, "--trecere", "H,0,950000,1000000")
    assert not any("flux" in line for line in result.lines)


def test_known_transponders_come_first(make_sim):
    sim = make_sim(description([(10950000, "H", 27500), (11500000, "V", 22000)]))
    result = scan(sim, "--cunoscut", "10950000,27500,h", "--cunoscut", "9750000,27500,H",
                  "--cunoscut", "11500000,22000,V", "--trecere", "H,0,1100000,1300000", "--rate", "27000")
    assert result.rc == 0
    assert result.lines[2] == "JURNAL pasi rate 1 cunoscute 3 asteptare-ms 200 acordari %s" % result.lines[2].split()[-1]
    tunings = [(int(e.fields["if"]), int(e.fields["sr"])) for e in sim.events("tune")]
    # Tuned at 99 % of its rate, recorded with the rate given.
    assert tunings[0] == (1200000, 27225000)
    assert "JURNAL pasi-gasit 10950000 27500 lista" in result.lines
    assert transponders(result)[0][:4] == (10950000, 27500, "H", 1200000)
    # Its zone spares the steps around it.
    assert all(abs(f - 1200000) > 7000 for f, sr in tunings[1:] if sr == 27000000)
    assert len(transponders(result)) == 1


def test_transponder_in_both_bands_is_reported_once(make_sim):
    sim = make_sim(description([(11700000, "H", 27500)]))
    result = scan(sim, "--trecere", "H,0,1900000,2000000", "--trecere", "H,1,1050000,1150000")
    assert result.rc == 0
    assert len(transponders(result)) == 1
    assert result.lines[-1].startswith("GATA 1 ")
    # Found again in the high band: no line, but its zone spares the positions there.
    assert len(result.tagged("TRECERE")) == 2


def test_c_band(make_sim):
    sim = make_sim('frontend 0 name="C"\nlnb lo=5150\ntp 4000000 V 30000\ntp 3800000 H 27500\n')
    result = scan(sim, "--lo-jos", "5150", "--lo-sus", "5150", "--trecere", "V,0,950000,2150000",
                  "--trecere", "H,1,950000,2150000")
    assert result.rc == 0
    found = transponders(result)
    assert [letter for _, _, letter, _, _ in found] == ["V", "H"]
    assert abs(found[0][0] - 4000000) <= 7500 and abs(found[1][0] - 3800000) <= 6875
    for rf, _, _, intermediate, _ in found:
        assert rf == 5150000 - intermediate


@pytest.mark.parametrize("rate, lock_wait, wait_ms, found", [
    # 2000 kS/s stretch the default 200 ms to 1000 ms; the stand-in locks them after 520 ms.
    (2000, None, 1000, True),
    (2000, "100", 500, False),
    (5000, None, 400, False),
    (27000, "2000", 1000, False),
    (27000, "50", 50, False),
])
def test_lock_wait_follows_the_rate(make_sim, rate, lock_wait, wait_ms, found):
    sim = make_sim(description([(10760000, "H", 2000)]))
    args = ["--trecere", "H,0,1000000,1020000", "--rate", str(rate)]
    if lock_wait:
        args += ["--pasi-ms", lock_wait]
    result = scan(sim, *args)
    assert result.rc == 0
    assert len(transponders(result)) == (1 if found else 0)
    first, second = sim.events("tune")[:2]
    assert first.fields["result"] == "none"
    assert wait_ms <= (second.t - first.t) / 1000 < wait_ms + 20
