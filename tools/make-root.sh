#!/usr/bin/env bash
# Makes the Debian unstable build root for the current package list, unless
# it already exists. A creation is built under a temporary name and renamed
# only when complete, so an interrupted one is never reused.
set -euo pipefail
. "$(dirname "$0")/root-env.sh"

[ -d "$root_dir" ] && exit 0

# Debian's package archive as this machine's own apt configuration names it
# (apt's own reading of sources.list and sources.list.d): the first enabled
# "deb" source whose path ends in "/debian". Prints nothing when there is none.
debian_archive_uri() {
    apt-get indextargets --no-release-info --format '$(REPO_URI)' 'Identifier: Packages' |
        grep -E -m1 '^[a-z]+://[^ ]*/debian/?$' || true
}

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

mkdir -p "$root_base"
exec 9>"$root_base/lock"
flock 9
[ -d "$root_dir" ] && exit 0   # made by another run while we waited

tmp="$root_base/tmp-$root_hash-$$"
rm -rf "$root_base"/tmp-"$root_hash"-*
trap 'rm -rf "$tmp"' EXIT
echo "make-root: building $root_dir (a few minutes, once)" >&2
# Without an address of our own, mmdebstrap chooses the archive.
mirror=$(debian_archive_uri)
# The machine's own architecture, and every other one that a package of the
# list names with a ":arch" suffix.
architectures=$( { dpkg --print-architecture
                   printf '%s\n' "$root_packages" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p'; } |
                 awk '!seen[$0]++' | paste -sd,)
mmdebstrap --variant=apt --mode=root --architectures="$architectures" \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --aptopt='APT::Install-Recommends "false"' \
    --include="$(printf '%s\n' "$root_packages" | paste -sd,)" \
    unstable "$tmp" ${mirror:+"$mirror"} >"$root_base/make-root.log" 2>&1 ||
    { tail -30 "$root_base/make-root.log" >&2; explain_version_skew "$root_base/make-root.log"; exit 1; }
mv "$tmp" "$root_dir"
trap - EXIT
echo "make-root: ready" >&2
