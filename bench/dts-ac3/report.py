"""Report of bench/dts-ac3.sh: one row per peer, then the element's figures
as ratios to each peer. Usage: report.py WORK_DIR LONG_SECONDS SHORT_A SHORT_B"""

import json
import sys

work, long_s, short_a, short_b = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
peers = ["zyndtsac3", "gst-libav", "ffmpeg"]

# hyperfine 2 keeps each run's wall and processor time and peak resident
# memory. Medians, so that a run disturbed by other work on the machine
# weighs little; callgrind's counts are the repeatable figure.
wall, cpu, peak = {}, {}, {}
with open(work + "/hyperfine.json") as f:
    for result in json.load(f)["results"]:
        name, summary = result["name"], result["summary"]
        wall[name] = (summary["time_wall_clock"]["median"], summary["time_wall_clock"]["stddev"] or 0.0)
        cpu[name] = summary["time_cpu"]["median"]
        peak[name] = summary["memory_peak_resident"]["median"] / 2**20

instructions = {}
with open(work + "/callgrind.txt") as f:
    for line in f:
        peer, seconds, count = line.split()
        instructions[(peer, int(seconds))] = int(count)
per_second = {p: (instructions[(p, short_b)] - instructions[(p, short_a)]) / (short_b - short_a) for p in peers}
realtime = {p: long_s / wall[p][0] for p in peers}

print("%.0f s of 5.1 DTS at 48 kHz into AC3 at 640 kb/s" % long_s)
print("%-10s %17s %10s %10s %10s %16s %16s" % ("", "wall s (median)", "realtime", "cpu s", "peak MiB",
                                              "instr. %d s" % short_b, "instr./audio s"))
for p in peers:
    print("%-10s %10.3f ±%5.3f %9.0fx %10.3f %10.1f %16d %16.0f" % (
        p, wall[p][0], wall[p][1], realtime[p], cpu[p], peak[p], instructions[(p, short_b)], per_second[p]))
print()
print("zyndtsac3 as a ratio to each peer (realtime above 1 = faster; the others below 1 = less)")
print("%-10s %10s %10s %10s %16s" % ("peer", "realtime", "cpu", "memory", "instr./audio s"))
for p in peers[1:]:
    print("%-10s %9.2fx %9.2fx %9.2fx %15.2fx" % (
        p, realtime["zyndtsac3"] / realtime[p], cpu["zyndtsac3"] / cpu[p], peak["zyndtsac3"] / peak[p],
        per_second["zyndtsac3"] / per_second[p]))
