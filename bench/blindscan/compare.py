"""Runs zyn-blindscan and the plain sweep over the same simulated
satellites (DVB driver stand-in, virtual clock) and compares what they find
against the satellites' transponder lists."""

import os
import subprocess
import sys

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
OUT = os.path.join(BUILD, "bench-blindscan")
SCANNER = os.path.join(BUILD, "blindscan", "zyn-blindscan")
PLAIN = os.path.join(BUILD, "bench", "blindscan", "blindscan-plain-sweep")
NAMESPACE = os.path.join(BUILD, "sim", "zyn-dvbsim-ns")
STAND_IN = os.path.join(BUILD, "sim", "libzyn-sim-dvb.so")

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


def run(program, args, folder, description):
    os.makedirs(folder, exist_ok=True)
    desc = os.path.join(folder, "satellite.txt")
    with open(desc, "w") as f:
        f.write(description)
    env = dict(os.environ, ZYN_DVBSIM=desc, ZYN_DVBSIM_ROOT=os.path.join(folder, "root"),
               ZYN_DVBSIM_CLOCK="virtual")
    argv = [NAMESPACE, "--preload", STAND_IN, "--", program] + args
    done = subprocess.run(argv, env=env, capture_output=True, timeout=600)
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
    passes = []
    for line in lines:
        if line.startswith("JURNAL trecere "):
            words = line.split()  # JURNAL trecere N ms T gasite F acordari A
            passes.append((int(words[8]), int(words[4])))
    return len(hits), false, passes


def main():
    for tool in (SCANNER, PLAIN, NAMESPACE, STAND_IN):
        if not os.path.exists(tool):
            raise SystemExit("missing %s: build first" % tool)
    print("zyn-blindscan against a plain sweep of every step at every rate, under the DVB stand-in's")
    print("virtual clock; recall = transponders found of those the passes can see; false = lines for")
    print("nothing or for a transponder already reported; per pass: tunings/simulated seconds.")
    print()
    print("%-14s %-14s %7s %5s %8s %9s  %s" % ("satellite", "program", "recall", "false", "tunings", "sim-s",
                                              "per pass"))
    total = {"scanner": 0, "plain": 0}
    for name, make in SCENARIOS:
        tps, passes, extra = make()
        description = 'frontend 0 name="Bench"\nlnb lo=9750,10600\n' + "".join(
            "tp %d %s %d\n" % tp for tp in tps)
        truth = visible(tps, passes)
        args = [a for p in passes for a in ("--trecere", p)] + extra
        row = {}
        for label, program, more in (("zyn-blindscan", SCANNER, ["--timp-max", "86399"]), ("plain-sweep", PLAIN, [])):
            lines = run(program, args + more, os.path.join(OUT, name, label), description)
            hits, false, per_pass = score(lines, truth)
            tunings = sum(p[0] for p in per_pass)
            seconds = sum(p[1] for p in per_pass) / 1000
            row[label] = (tunings, seconds)
            print("%-14s %-14s %3d/%-3d %5d %8d %9.1f  %s" % (
                name if label == "zyn-blindscan" else "", label, hits, len(truth), false, tunings, seconds,
                " ".join("%d/%.0f" % (t, ms / 1000) for t, ms in per_pass)))
        ratio = row["zyn-blindscan"][0] / max(1, row["plain-sweep"][0])
        time_ratio = row["zyn-blindscan"][1] / max(0.001, row["plain-sweep"][1])
        print("%-14s tunings ratio %.2f, simulated time ratio %.2f" % ("", ratio, time_ratio))
        total["scanner"] += row["zyn-blindscan"][0]
        total["plain"] += row["plain-sweep"][0]
    print()
    print("all satellites: %d tunings against %d, ratio %.2f" % (
        total["scanner"], total["plain"], total["scanner"] / max(1, total["plain"])))


main()
