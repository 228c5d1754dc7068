#!/usr/bin/env bash
# Runs each program's main job against its stand-ins; results in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/demo
for d in */demo.sh; do
    echo "== ${d%/demo.sh}"
    bash "$d" build build/demo
done
