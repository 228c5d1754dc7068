#!/usr/bin/env bash
# Builds the five trees, the Debian packages and the receiver's staging
# folder, and runs every test: build/ all of them, and with them the
# packages' own tests (debian/tests, run by autopkgtest on a clean system),
# the second build of the packages and the staged programs (build/tools);
# build-asan/ the unit tests and the host tests of the scanner, the quartz2
# tools and the DVB stand-in; build-mipsel/ (the receiver's processor:
# scanner, quartz2 tools and their stand-ins) its unit and host tests under
# qemu-user; build-armhf/ (32-bit ARM: every program) its unit tests and a
# choice of host tests under qemu-user; build-fuzz/ a short run of every
# fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs, CTEST_PARALLEL_LEVEL the
# tests' (both default to the machine's processors).
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# First the trees whose stand-ins the tests of what is delivered use, and
# what they try: the packages and the receiver's staging folder.
tools/build.sh build
tools/build.sh build-armhf
tools/build.sh build-mipsel
tools/packages.sh
tools/stage-image.sh
# The 32-bit ARM browser and the armhf packages' programs run under qemu-arm.
tools/register-qemu-arm.sh

# The tests of what is delivered wait mostly on apt and the emulator: they
# run beside the other builds and tests, in their own folder of tests, and
# report at the end.
delivery_log=build/tools/delivery.log
setsid ctest --test-dir build/tools -L delivery --output-on-failure -j 3 >"$delivery_log" 2>&1 &
delivery=$!
trap 'kill -- -$delivery 2>/dev/null || true' EXIT

tools/build.sh build-asan
tools/build.sh build-fuzz

# The browser's tests in build/ leave processors idle while they wait on the
# engine's frames and timers: the other trees' tests, most of them on one
# processor under the emulator, run beside them with half the jobs.
others_log=build/other-trees.log
setsid bash -c '
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$1" || status=1
ctest --test-dir build-mipsel --output-on-failure -j "$1" || status=1
ctest --test-dir build-armhf --output-on-failure -j "$1" || status=1
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$1" || status=1
exit $status
' other-trees $(( (jobs + 1) / 2 )) >"$others_log" 2>&1 &
others=$!
trap 'kill -- -$delivery -$others 2>/dev/null || true' EXIT

status=0
ctest --test-dir build -LE delivery --output-on-failure -j "$jobs" || status=1
wait $others || status=1
cat "$others_log"
wait $delivery || status=1
trap - EXIT
cat "$delivery_log"
exit $status
