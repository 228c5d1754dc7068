#!/usr/bin/env bash
# Runs a command inside the build root, in a private mount namespace so that
# the mounts vanish with the command, however it ends. The root is bound onto
# itself first: the web process sandbox (bubblewrap) needs a mount point at /.
set -euo pipefail
. "$(dirname "$0")/root-env.sh"
[ -d "$root_dir" ] || "$tools_dir/make-root.sh"
checkout=$(cd "$tools_dir/.." && pwd)
workdir=$(pwd)
mkdir -p "$clean_base"

exec unshare -m --propagation private -- bash -c '
set -e
r=$1 checkout=$2 workdir=$3 clean=$4; shift 4
mount --bind "$r" "$r"
mount -t proc proc "$r/proc"
mount --rbind /sys "$r/sys"
mount --bind /dev "$r/dev"
mount --bind /dev/pts "$r/dev/pts"
mkdir -p "$r/dev/shm" && mount --bind /dev/shm "$r/dev/shm"
mount --bind /tmp "$r/tmp"
mkdir -p "$r$checkout" && mount --bind "$checkout" "$r$checkout"
# The clean systems that the packages are tried on, kept beside the root.
mkdir -p "$r$clean" && mount --bind "$clean" "$r$clean"
cd "$r"
exec chroot "$r" /usr/bin/env -C "$workdir" HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin "$@"
' in-root "$root_dir" "$checkout" "$workdir" "$clean_base" "$@"
