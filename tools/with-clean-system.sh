#!/usr/bin/env bash
# with-clean-system.sh SYSTEM WORK COMMAND...
# Runs COMMAND on this machine with a clean system (tools/make-clean-system.sh)
# mounted at WORK/merged, ready for a command that enters it with chroot, as
# autopkgtest's chroot backend does (`-- chroot WORK/merged`), with an empty
# environment but PATH, HOME and LANG: nothing of this machine's settings
# reaches the system (the chroot backend passes its own on). The system is
# seen through an overlay whose changes go to WORK/upper: the kept system is
# never written. Everything is mounted in a private mount namespace, so
# nothing stays mounted however COMMAND ends. Downloaded packages are kept
# beside the clean systems for later runs; each run writes into an overlay
# of that cache (apt locks its cache for a whole install: runs side by side
# would wait for one another), and what it fetched is added afterwards.
set -euo pipefail
. "$(dirname "$0")/root-env.sh"
system=${1:?usage: with-clean-system.sh SYSTEM WORK COMMAND...}
work=${2:?usage: with-clean-system.sh SYSTEM WORK COMMAND...}
shift 2
arch=$(basename "$system"); arch=${arch%%-*}
cache=$clean_base/apt-cache-$arch
mkdir -p "$work"/{upper,work,merged,cache-upper,cache-work} "$cache"

status=0
unshare -m --propagation private -- bash -c '
set -e
system=$1 work=$2 cache=$3; shift 3
m=$work/merged
mount -t overlay overlay -o "lowerdir=$system,upperdir=$work/upper,workdir=$work/work" "$m"
mount -t proc proc "$m/proc"
mount --rbind /sys "$m/sys"
mount --rbind /dev "$m/dev"
mount -t overlay overlay -o "lowerdir=$cache,upperdir=$work/cache-upper,workdir=$work/cache-work" \
    "$m/var/cache/apt/archives"
# The name servers of the machine, for apt.
if [ -e /etc/resolv.conf ]; then
    rm -f "$m/etc/resolv.conf" && touch "$m/etc/resolv.conf"
    mount --bind /etc/resolv.conf "$m/etc/resolv.conf"
fi
exec env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8 "$@"
' with-clean-system "$system" "$work" "$cache" "$@" || status=$?

# Whole packages only: apt downloads into partial/ and moves them when complete.
(
    flock 9
    find "$work/cache-upper" -maxdepth 1 -name '*.deb' -type f -exec mv -n -t "$cache" {} +
) 9>"$cache.lock"
exit $status
