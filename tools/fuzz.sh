#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them for SECONDS seconds (default
# 600), as many at once as there are processors.
#
#   fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build-fuzz
ZYN_FUZZ_SECONDS=${1:-600} ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$(nproc)"
