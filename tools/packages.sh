#!/usr/bin/env bash
# tools/packages.sh [--out DIR] [--no-lintian] [ARCHITECTURE...]
# Builds the Debian packages from the checkout's files, for this machine's
# architecture and armhf (or the architectures given), and checks every
# package with lintian (unless told not to). Run inside the root. The
# packages, their .changes and lintian's findings end up in build-packages/
# (or DIR).
#
# The tests are not built (nocheck): make check runs them in its own trees.
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
out=$PWD/build-packages
lintian=1
while [ $# -gt 0 ]; do
    case $1 in
      --out) mkdir -p "$2" && out=$(cd "$2" && pwd) && shift 2 ;;
      --no-lintian) lintian=0 && shift ;;
      *) break ;;
    esac
done
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=("$native" armhf)
version=$(dpkg-parsechangelog -S Version)

# One copy of the sources for each architecture, so that the builds can run
# side by side: the checkout as it stands, without what .gitignore leaves out.
copy_sources() {
    local dest=$1
    mkdir -p "$dest"
    tar --exclude-vcs --exclude='./build*' --exclude=__pycache__ -cf - . | tar -xf - -C "$dest"
}

build() {
    local arch=$1 dir=$out/$1
    local flags=(-us -uc -Pnocheck)
    if [ "$arch" = "$native" ]; then
        flags+=(-F)                  # the source package too
    else
        flags+=(-B -a "$arch")
    fi
    copy_sources "$dir/zyn-$version"
    (cd "$dir/zyn-$version" &&
        DEB_BUILD_OPTIONS="nocheck parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" dpkg-buildpackage "${flags[@]}") \
        >"$dir/build.log" 2>&1 ||
        { tail -40 "$dir/build.log" >&2; echo "packages: the $arch build failed ($dir/build.log)" >&2; return 1; }
    # Errors and warnings fail; the informational findings are kept beside.
    # Lintian warns when it runs as root; it only reads the packages.
    : >"$dir/lintian.txt"
    if [ $lintian = 1 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp \
            lintian --fail-on error,warning --display-info "$dir"/*.changes >"$dir/lintian.txt" 2>&1 ||
            { cat "$dir/lintian.txt" >&2; echo "packages: lintian found faults in the $arch packages" >&2; return 1; }
    fi
    cp "$dir"/*.deb "$out"/
}

rm -rf "$out"
mkdir -p "$out"
pids=()
for arch in "${architectures[@]}"; do
    build "$arch" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1
for arch in "${architectures[@]}"; do
    sed "s/^/$arch: /" "$out/$arch/lintian.txt"
done
ls -1 "$out"/*.deb
