#!/usr/bin/env bash
# The browser's frame copy path (damaged rectangles into the page buffer and
# onto the screen: plain, un-premultiplied for HbbTV, enlarged 1.5 times) in
# bytes per second, against a memcpy of each row of the same rectangles run
# beside it; then instructions per page pixel counted by callgrind, for this
# build and for the copy code built without auto-vectorisation (the stand-in
# figure for the receiver, whose processor has no vector unit).
set -euo pipefail
build=$1
"$build/bench/nav-copy/nav-copy"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/$1" "$build/bench/nav-copy/$1" --count \
        >/dev/null 2>"$out/$1.log" || { cat "$out/$1.log"; exit 1; }
    # Each case is one dump: "desc: Trigger: Client Request: <page pixels>
    # <case>" and "summary: <instructions>".
    for f in $(ls -v "$out/$1".[0-9]*); do
        awk '/^desc: Trigger: Client Request:/ { pixels = $5; $1 = $2 = $3 = $4 = $5 = ""; name = $0 }
             /^summary:/ { instructions = $2 }
             END { if (pixels) printf "%s\t%.1f\n", substr(name, 6), instructions / pixels }' "$f"
    done
}
count nav-copy >"$out/vector"
count nav-copy-scalar >"$out/scalar"
echo
echo "instructions per page pixel (callgrind)"
printf "%-52s %10s %12s\n" "onto the screen" "this build" "no vectors"
# Both programs run the same cases in the same order.
paste "$out/vector" "$out/scalar" | awk -F'\t' '{ printf "  %-50s %10s %12s\n", $1, $2, $4 }'
