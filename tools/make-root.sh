#!/usr/bin/env bash
# Makes the Debian unstable build root for the current package list, unless
# it already exists (make_system in root-env.sh).
set -euo pipefail
. "$(dirname "$0")/root-env.sh"

[ -d "$root_dir" ] && exit 0

# A library installed for two architectures (Multi-Arch: same) must have the
# same version in both; on a day when the archive has built a new version for
# one and not yet for the other, apt cannot resolve the list.
explain_version_skew() {
    local skew
    skew=$(grep -E ' : (Pre-?)?(Depends|Breaks): .*\((!?=) ' "$1" | grep -E '[^ ]+:[a-z0-9]+ ' | head -5)
    [ -n "$skew" ] || return 0
    printf '%s\n' "make-root: the archive's packages for two architectures have different" \
        "versions today (a library installed for both must have one version), so this" \
        "root cannot be made until the lagging architecture's build catches up:" "$skew" >&2
}

if ! command -v mmdebstrap >/dev/null; then
    echo "make-root: installing mmdebstrap on the host" >&2
    apt-get update -qq && apt-get install -y -qq mmdebstrap >/dev/null
fi

echo "make-root: building $root_dir (a few minutes, once)" >&2
# The machine's own architecture, and every other one that a package of the
# list names with a ":arch" suffix.
architectures=$( { dpkg --print-architecture
                   printf '%s\n' "$root_packages" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p'; } |
                 awk '!seen[$0]++' | paste -sd,)
make_system "$root_dir" "$root_base/make-root.log" \
    --variant=apt --mode=root --architectures="$architectures" \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --aptopt='APT::Install-Recommends "false"' \
    --include="$(printf '%s\n' "$root_packages" | paste -sd,)" ||
    { explain_version_skew "$root_base/make-root.log"; exit 1; }
echo "make-root: ready" >&2
