# Shared by the root scripts: where the build root lives and which one fits
# the current package list.
tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_base=${ZYN_ROOT_DIR:-/var/cache/zyn-build-root}
package_list="$tools_dir/root-packages.txt"
root_packages=$(grep -v '^\s*#' "$package_list" | grep -v '^\s*$' | sort -u)
root_hash=$(printf '%s\n' "$root_packages" | sha256sum | cut -c1-16)
root_dir="$root_base/root-$root_hash"
# The clean systems that the packages are tried on (tools/make-clean-system.sh).
clean_base=$root_base/clean

# Debian's package archive as this machine's own apt configuration names it
# (apt's own reading of sources.list and sources.list.d): the first enabled
# "deb" source whose path ends in "/debian". Prints nothing when there is none.
debian_archive_uri() {
    apt-get indextargets --no-release-info --format '$(REPO_URI)' 'Identifier: Packages' |
        grep -E -m1 '^[a-z]+://[^ ]*/debian/?$' || true
}

# make_system DIR LOG MMDEBSTRAP-OPTION...: makes a Debian unstable system in
# DIR with mmdebstrap, from the archive above (without one, mmdebstrap
# chooses), unless DIR exists. It is built under a temporary name and renamed
# only when complete, so that an interrupted one is never reused; a lock keeps
# two runs from making it at once. On failure the end of LOG goes to standard
# error and the status is 1.
make_system() {
    local dir=$1 log=$2 tmp mirror
    shift 2
    [ -d "$dir" ] && return 0
    mkdir -p "$(dirname "$dir")" || return 1
    exec 9>"$dir.lock"
    flock 9
    [ -d "$dir" ] && return 0   # made by another run while we waited
    tmp=$dir.tmp-$$
    rm -rf "$dir".tmp-*
    trap 'rm -rf "$tmp"' EXIT
    mirror=$(debian_archive_uri)
    mmdebstrap "$@" unstable "$tmp" ${mirror:+"$mirror"} >"$log" 2>&1 ||
        { tail -30 "$log" >&2; return 1; }
    mv "$tmp" "$dir" || return 1
    trap - EXIT
}
