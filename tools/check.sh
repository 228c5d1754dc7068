#!/usr/bin/env bash
# Builds both configurations and runs every test; the sanitizer tree runs the
# unit tests only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
tools/build.sh build
tools/build.sh build-asan
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" || status=1
exit $status
