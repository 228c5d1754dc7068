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
mmdebstrap --variant=apt --mode=root \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --aptopt='APT::Install-Recommends "false"' \
    --include="$(printf '%s\n' "$root_packages" | paste -sd,)" \
    unstable "$tmp" ${mirror:+"$mirror"} >"$root_base/make-root.log" 2>&1 ||
    { tail -30 "$root_base/make-root.log" >&2; exit 1; }
mv "$tmp" "$root_dir"
trap - EXIT
echo "make-root: ready" >&2
