#!/usr/bin/env bash
# Runs the benchmarks in bench/, each against its peer side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
ran=0
for b in bench/*.sh; do
    echo "== $(basename "$b" .sh)"
    bash "$b" build
    ran=1
done
[ $ran = 1 ] || echo "no benchmarks yet"
