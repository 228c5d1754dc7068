"""Runs zyn-blindscan in each of its modes and the plain sweep over the same
simulated satellites (DVB driver and tuner library stand-ins, virtual clock)
and compares what they find against the satellites' transponder lists."""

import os

import zynsim
from zynsim.dvb import LIBRARY, Sim, namespace_launcher, tuner_library

OUT = os.path.join(zynsim.BUILD, "bench-blindscan")
SCANNER = zynsim.program("blindscan", "zyn-blindscan")
PLAIN = zynsim.program("bench", "blindscan", "blindscan-plain-sweep")
TUNER_LIBRARY = tuner_library()

# label, program, extra arguments, extra description lines, board files (fixture, emulated path)
LIMIT = ["--timp-max", "86399"]
RUNS = [
    ("steps", SCANNER, LIMIT, "", []),
    ("hife AVL62X1", SCANNER, LIMIT, "hife demod=avl62x1\n",
     [("nim-sockets-avl62x1.txt", "/proc/bus/nim_sockets")]),
    ("hife Si2166", SCANNER, LIMIT, "hife demod=si2166\n", [("nim-sockets-si2166.txt", "/proc/bus/nim_sockets")]),
    ("chip-library", SCANNER, LIMIT + ["--lib", TUNER_LIBRARY], "",
     [("msp-tuner-av2018.txt", "/proc/msp/tuner"), ("tuner-used-free.txt", "/proc/stb/parameters/tuner_used")]),
    ("plain-sweep", PLAIN, [], "", []),
]

LO_LOW, LO_HIGH = 9750000, 10600000
ALL_PASSES = ["H,0,950000,2150000", "V,0,950000,2150000", "H,1,950000,2150000", "V,1,950000,2150000"]


def ku_typical():
    tps = []
    for i, rf in enumerate(range(10729000, 12700000, 29500)):
        sr = (22000, 27500, 27500, 29900)[i % 4] if 11000000 <= rf < 12500000 else 22000
        tps.append((rf, "HV"[i % 2], sr))
    return tps, ALL_PASSES, []


def dense_narrow():
    tps, rf = [], 10752000
    rates = (2000, 3600, 4800, 7200, 2050, 3700, 1500)
    for i in range(40):
        sr = rates[i % len(rates)]
        rf += sr * 135 // 200 + 1000
        tps.append((rf, "V", sr))
        rf += sr * 135 // 200
    return tps, ["V,0,1000000,1200000"], ["--rate", "7200,4800,3600,2000,1500"]


def band_edges():
    tps = [(LO_LOW + 953000, "H", 27500), (LO_LOW + 962000, "V", 22000), (LO_LOW + 2146000, "H", 27500),
           (LO_LOW + 2132000, "V", 30000), (LO_HIGH + 955000, "H", 22000), (LO_HIGH + 2147000, "V", 27500),
           (LO_HIGH + 2120000, "H", 27500), (LO_LOW + 1500000, "H", 27500), (LO_HIGH + 1500000, "V", 27500)]
    return tps, ALL_PASSES, []


def wide():
    tps = []
    rates = (45000, 40000, 36000, 44000, 37000, 30000)
    for i, rf in enumerate(range(10760000, 11900000, 52000)):
        tps.append((rf, "H", rates[i % len(rates)]))
    return tps, ["H,0,950000,2150000"], ["--rate", "45000,40000,36000,30000"]


SCENARIOS = [("ku-typical", ku_typical), ("dense-narrow", dense_narrow), ("band-edges", band_edges),
             ("wide-carriers", wide)]


def visible(tps, passes):
    seen = []
    for rf, pol, sr in tps:
        for p in passes:
            letter, band, start, end = p.split(",")
            intermediate = rf - (LO_HIGH if band == "1" else LO_LOW)
            if letter == pol and int(start) <= intermediate <= int(end):
                seen.append((rf, pol, sr))
                break
    return seen


def run(program, args, folder, description, board):
    sim = Sim(folder, description, clock="virtual")
    for fixture, path in board:
        sim.install_fixture(fixture, path)
    done = sim.run([program] + args, timeout=600)
    lines = done.stdout.decode().splitlines()
    with open(os.path.join(folder, "lines.txt"), "w") as f:
        f.write(done.stdout.decode())
    if done.returncode != 0 or not lines or not lines[-1].startswith("GATA"):
        raise SystemExit("%s failed (%d): %s %s" % (program, done.returncode, lines[-3:], done.stderr.decode()))
    return lines


def score(lines, truth):
    found = []
    for line in lines:
        if line.startswith("TP "):
            _, rf, sr, _, letter, _, _ = line.split()
            found.append((int(rf), letter, int(sr)))
    hits, false = set(), 0
    for rf, letter, sr in found:
        near = [t for t in truth if t[1] == letter and abs(t[0] - rf) <= t[2] // 2 and abs(t[2] - sr) * 10 <= t[2]]
        near = [t for t in near if t not in hits]
        if near:
            hits.add(min(near, key=lambda t: abs(t[0] - rf)))
        else:
            false += 1  # nothing there, or a transponder reported twice
    # Each pass's work: its tunings, or the slices logged before its own
    # "JURNAL trecere" line where the scanner does not count tunings.
    passes, slices = [], 0
    for line in lines:
        if line.startswith("JURNAL felie "):
            slices += 1
        elif line.startswith("JURNAL trecere "):
            words = line.split()  # JURNAL trecere N ms T gasite F [acordari A]
            passes.append((int(words[8]) if len(words) > 8 else slices, int(words[4])))
            slices = 0
    return len(hits), false, passes


def main():
    for tool in (SCANNER, PLAIN, namespace_launcher(), zynsim.sim_library(LIBRARY), TUNER_LIBRARY):
        if not os.path.exists(tool):
            raise SystemExit("missing %s: build first" % tool)
    print("zyn-blindscan in each mode against a plain sweep of every step at every rate, under the DVB and")
    print("tuner library stand-ins' virtual clock; recall = transponders found of those the passes can see;")
    print("false = lines for nothing or for a transponder already reported; work = tunings (steps) or slices;")
    print("per pass: tunings or slices/simulated seconds.")
    print()
    print("%-14s %-14s %7s %5s %8s %9s  %s" % ("satellite", "program", "recall", "false", "work", "sim-s",
                                              "per pass"))
    total = {label: [0, 0.0] for label, *_ in RUNS}
    for name, make in SCENARIOS:
        tps, passes, extra = make()
        truth = visible(tps, passes)
        args = [a for p in passes for a in ("--trecere", p)] + extra
        row = {}
        for label, program, more, lines_more, board in RUNS:
            description = 'frontend 0 name="Bench"\nlnb lo=9750,10600\n' + lines_more + "".join(
                "tp %d %s %d\n" % tp for tp in tps)
            folder = os.path.join(OUT, name, label.replace(" ", "-"))
            lines = run(program, args + more, folder, description, board)
            hits, false, per_pass = score(lines, truth)
            work = sum(p[0] for p in per_pass)
            seconds = sum(p[1] for p in per_pass) / 1000
            row[label] = (work, seconds)
            total[label][0] += work
            total[label][1] += seconds
            print("%-14s %-14s %3d/%-3d %5d %8d %9.1f  %s" % (
                name if label == RUNS[0][0] else "", label, hits, len(truth), false, work, seconds,
                " ".join("%d/%.0f" % (t, ms / 1000) for t, ms in per_pass)))
        plain = row["plain-sweep"]
        print("%-14s steps: tunings ratio %.2f; simulated time ratio against the plain sweep: %s" % (
            "", row["steps"][0] / max(1, plain[0]),
            ", ".join("%s %.2f" % (label, row[label][1] / max(0.001, plain[1]))
                      for label, *_ in RUNS if label != "plain-sweep")))
    print()
    plain = total["plain-sweep"]
    print("all satellites: steps %d tunings against %d, ratio %.2f; simulated time against the plain sweep's "
          "%.0f s: %s" % (total["steps"][0], plain[0], total["steps"][0] / max(1, plain[0]), plain[1],
                          ", ".join("%s %.0f s (%.2f)" % (label, t[1], t[1] / max(0.001, plain[1]))
                                    for label, t in total.items() if label != "plain-sweep")))


main()
