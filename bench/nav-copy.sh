#!/usr/bin/env bash
# The browser's frame copy path (damaged rectangles into the page buffer and
# onto the screen: plain, un-premultiplied for HbbTV, enlarged 1.5 times) in
# bytes per second, against a plain memcpy of the same bytes run beside it;
# then instructions per page pixel of a build without auto-vectorisation,
# counted by callgrind, as the stand-in figure for the receiver.
set -euo pipefail
build=$1
"$build/bench/nav-copy/nav-copy"
if ! command -v valgrind >/dev/null; then
    echo "(no valgrind: instructions per pixel not counted)"
    exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/counts" \
    "$build/bench/nav-copy/nav-copy-scalar" --count >/dev/null 2>"$out/log" \
    || { cat "$out/log"; exit 1; }
echo
echo "instructions per page pixel, copy code built with -fno-tree-vectorize (callgrind):"
for f in "$out"/counts.*; do
    # "desc: Trigger: Client Request: <page pixels> <case>" and "summary: <instructions>"
    awk '/^desc: Trigger: Client Request:/ { pixels = $5; $1 = $2 = $3 = $4 = $5 = ""; name = $0 }
         /^summary:/ { instructions = $2 }
         END { if (pixels) printf "%-62s %7.1f\n", "  " substr(name, 6), instructions / pixels }' "$f"
done
