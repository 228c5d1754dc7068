#!/usr/bin/env bash
# Blind scanner: recall, false hits, work and simulated time in each of its
# modes (steps, hife on AVL62X1 and Si2166, chip library) on several simulated
# satellites, side by side with a plain sweep of every step at every rate
# (bench/blindscan/plain-sweep.cpp).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
ZYN_BUILD=$(cd "$build" && pwd) PYTHONPATH="$here/../sim/python" \
    exec python3 "$here/blindscan/compare.py"
