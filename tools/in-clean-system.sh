#!/usr/bin/env bash
# in-clean-system.sh SYSTEM WORK COMMAND...
# Runs a command inside a clean system (tools/make-clean-system.sh) as root,
# with an empty environment but PATH, HOME, LANG and the NAME=VALUE words that
# lead COMMAND. The system is seen through an overlay whose changes go to
# WORK/upper: the kept system is never written. Each call mounts afresh in a
# private mount namespace, so nothing stays mounted however the command ends;
# a later call with the same WORK sees what earlier ones changed. Downloaded
# packages are kept beside the clean systems, for the next run.
set -euo pipefail
. "$(dirname "$0")/root-env.sh"
system=${1:?usage: in-clean-system.sh SYSTEM WORK COMMAND...}
work=${2:?usage: in-clean-system.sh SYSTEM WORK COMMAND...}
shift 2
arch=$(basename "$system"); arch=${arch%%-*}
cache=$clean_base/apt-cache-$arch
mkdir -p "$work/upper" "$work/work" "$work/merged" "$cache/partial"

exec unshare -m --propagation private -- bash -c '
set -e
system=$1 work=$2 cache=$3; shift 3
m=$work/merged
mount -t overlay overlay -o "lowerdir=$system,upperdir=$work/upper,workdir=$work/work" "$m"
mount -t proc proc "$m/proc"
mount --rbind /sys "$m/sys"
mount --rbind /dev "$m/dev"
mount --bind "$cache" "$m/var/cache/apt/archives"
# The name servers of the machine, for apt.
if [ -e /etc/resolv.conf ]; then
    rm -f "$m/etc/resolv.conf" && touch "$m/etc/resolv.conf"
    mount --bind /etc/resolv.conf "$m/etc/resolv.conf"
fi
exec chroot "$m" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    LANG=C.UTF-8 "$@"
' in-clean-system "$system" "$work" "$cache" "$@"
