#!/usr/bin/env bash
# Registers the root's qemu-arm in binfmt_misc unless it is there already:
# the 32-bit ARM browser's engine starts its own processes, which only the
# kernel can send to the emulator. Run inside the root, as root. The flag F
# opens the emulator now, so that it also serves outside this root and inside
# the engine's sandbox. The registration lives as long as binfmt_misc is
# mounted somewhere: for the rest of this command's mount namespace (make
# check's run), or until the machine restarts where the machine keeps it
# mounted (as systemd does). It is removed with
#     echo -1 > /proc/sys/fs/binfmt_misc/qemu-arm
# Says on standard error why it could not register; always ends 0, and the
# tests that need it report themselves skipped.
set -uo pipefail
dir=/proc/sys/fs/binfmt_misc
entry=$dir/qemu-arm
conf=/usr/share/qemu/binfmt.d/qemu-arm.conf   # qemu-user's own
[ -e "$entry" ] && exit 0
if [ ! -e "$dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null ||
        { echo "register-qemu-arm: binfmt_misc cannot be mounted here" >&2; exit 0; }
fi
[ -e "$entry" ] && exit 0
if [ ! -r "$conf" ]; then
    echo "register-qemu-arm: $conf is missing" >&2
    exit 0
fi
if grep -v '^#' "$conf" >"$dir/register" 2>/dev/null; then
    echo "register-qemu-arm: registered qemu-arm in binfmt_misc for the 32-bit ARM tests (echo -1 > $entry removes it)" >&2
else
    echo "register-qemu-arm: binfmt_misc refused the registration" >&2
fi
exit 0
