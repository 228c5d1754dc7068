#!/usr/bin/env bash
# A cable search and a terrestrial tuning against the tuner driver stand-in.
set -euo pipefail
build=$1 out=$2
desc="$out/quartz2-driver.txt"
cat >"$desc" <<DESC
devices 1
cable 114000000 6900000 256
cable 306000000 6875000 64
cable 346000000 6900000 256
cable 442000000 6900000 128
terrestrial 474166000 0 2 3 0:1 1:2 2:2
terrestrial 506000000 0 1 0
DESC
export ZYN_QZ2_SIM="$desc" LD_PRELOAD="$build/sim/libzyn-sim-qz2.so"
echo "cable search (zelmar_quartz2_c), answers on standard error:"
"$build/quartz2-tools/zelmar_quartz2_c" 2>&1 | tee "$out/quartz2-cable.txt" | grep -n OK || true
echo "  ($(grep -c FAILED "$out/quartz2-cable.txt") channels FAILED; all lines in $out/quartz2-cable.txt)"
echo "terrestrial tuning (zelmar_quartz2_t):"
"$build/quartz2-tools/zelmar_quartz2_t" --freq 474000000 --bw 8 --ds 2 2>&1 | tee "$out/quartz2-terrestrial.txt"
"$build/quartz2-tools/zelmar_quartz2_t" --freq 506000000 --bw 8 --ds 1 2>&1 | tee -a "$out/quartz2-terrestrial.txt"
