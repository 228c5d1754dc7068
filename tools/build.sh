#!/usr/bin/env bash
# Configures and builds one build tree: "build" (normal), "build-asan" or
# "build-mipsel" (the receiver's processor).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
flags=()
case $tree in
  *-asan) flags+=(-DZYN_SANITIZE=ON) ;;
  *-mipsel) flags+=(--toolchain cmake/mipsel-linux-gnu.cmake) ;;
esac
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$tree"
