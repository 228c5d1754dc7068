#!/usr/bin/env bash
# Configures and builds one build tree: "build" (normal), "build-asan",
# "build-mipsel" (the receiver's processor), "build-armhf" (32-bit ARM) or
# "build-fuzz" (libFuzzer targets).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
flags=()
case $tree in
  *-asan) flags+=(-DZYN_SANITIZE=ON) ;;
  *-mipsel) flags+=(--toolchain cmake/mipsel-linux-gnu.cmake -DZYN_NAVIGATOR=OFF -DZYN_DTSAC3=OFF) ;;
  *-armhf) flags+=(--toolchain cmake/arm-linux-gnueabihf.cmake) ;;
  *-fuzz) flags+=(-DZYN_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
esac
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
case $tree in
  *-fuzz) cmake --build "$tree" --target zyn-fuzz-targets ;;
  *) cmake --build "$tree" ;;
esac
