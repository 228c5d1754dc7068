#!/usr/bin/env bash
# Makes the clean Debian unstable system of one architecture that the
# packages are tried on, unless it exists, and prints its folder. Run inside
# the root, as root; another architecture than this machine's needs its
# emulator in binfmt_misc (tools/register-qemu-arm.sh). Kept beside the root
# and reused while tools/clean-system-packages.txt is unchanged; the tests
# never install into it, only into an overlay above it.
set -euo pipefail
. "$(dirname "$0")/root-env.sh"
arch=${1:?usage: make-clean-system.sh ARCHITECTURE}
list="$tools_dir/clean-system-packages.txt"
packages=$(grep -v '^\s*#' "$list" | grep -v '^\s*$' | sort -u)
hash=$(printf '%s\n' "$arch" "$packages" | sha256sum | cut -c1-16)
dir=$clean_base/$arch-$hash

if [ ! -d "$dir" ]; then
    echo "make-clean-system: building the clean $arch system (a few minutes, once)" >&2
    make_system "$dir" "$clean_base/make-$arch.log" \
        --variant=apt --mode=root --architectures="$arch" \
        --aptopt='Acquire::Check-Valid-Until "false"' \
        --include="$(printf '%s\n' "$packages" | paste -sd,)" || exit 1
fi
echo "$dir"
