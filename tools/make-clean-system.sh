#!/usr/bin/env bash
# Makes the clean Debian unstable system of one architecture that the
# packages are tried on (autopkgtest's testbed), unless it exists, and prints
# its folder. Run inside the root, as root; another architecture than this
# machine's needs its emulator in binfmt_misc (tools/register-qemu-arm.sh).
# Kept beside the root and reused while tools/clean-system-packages.txt and
# this recipe are unchanged; the tests never install into it, only into an
# overlay above it (tools/with-clean-system.sh).
set -euo pipefail
. "$(dirname "$0")/root-env.sh"
arch=${1:?usage: make-clean-system.sh ARCHITECTURE}
list="$tools_dir/clean-system-packages.txt"
packages=$(grep -v '^\s*#' "$list" | grep -v '^\s*$' | sort -u)
hash=$(cat <(printf '%s\n' "$arch" "$packages") "$0" | sha256sum | cut -c1-16)
dir=$clean_base/$arch-$hash

# The archive's Release file may be older than its validity; dpkg need not
# sync a system that is thrown away after each test; the package lists are
# kept, so that a run's apt-get update only asks whether they changed.
if [ ! -d "$dir" ]; then
    echo "make-clean-system: building the clean $arch system (a few minutes, once)" >&2
    make_system "$dir" "$clean_base/make-$arch.log" \
        --variant=apt --mode=root --architectures="$arch" \
        --aptopt='Acquire::Check-Valid-Until "false"' --aptopt='Acquire::Languages "none"' \
        --dpkgopt=force-unsafe-io --skip=cleanup/apt/lists \
        --include="$(printf '%s\n' "$packages" | paste -sd,)" || exit 1
fi
echo "$dir"
