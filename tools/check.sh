#!/usr/bin/env bash
# Builds the five trees and runs every test: build/ all of them, build-asan/
# the unit tests and the host tests of the scanner, the quartz2 tools and the
# DVB stand-in, build-mipsel/ (the receiver's processor: scanner, quartz2
# tools and their stand-ins) its unit and host tests under qemu-user,
# build-armhf/ (32-bit ARM: every program) its unit tests and a choice of host
# tests under qemu-user, build-fuzz/ a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs, CTEST_PARALLEL_LEVEL the
# tests' (both default to the machine's processors).
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
tools/build.sh build
tools/build.sh build-asan
tools/build.sh build-mipsel
tools/build.sh build-armhf
tools/build.sh build-fuzz
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-mipsel --output-on-failure -j "$jobs" || status=1
tools/register-qemu-arm.sh
ctest --test-dir build-armhf --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs" || status=1
exit $status
