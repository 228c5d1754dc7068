#!/usr/bin/env bash
# Configures and builds one build tree: "build" (normal) or "build-asan".
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
flags=()
case $tree in *-asan) flags+=(-DZYN_SANITIZE=ON) ;; esac
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$tree"
