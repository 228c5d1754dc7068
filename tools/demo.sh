#!/usr/bin/env bash
# Runs each program's main job against its stand-ins; results in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/demo
for program in quartz2-tools blindscan dts-ac3-plugin navigator; do
    [ -f "$program/demo.sh" ] || continue
    echo "== $program"
    bash "$program/demo.sh" build build/demo
done
