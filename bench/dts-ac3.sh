#!/usr/bin/env bash
# The zyndtsac3 element against the same work done by gst-libav's chain
# (avdec_dca ! audioconvert ! avenc_ac3) and by the ffmpeg command line: 5.1
# DTS at 48 kHz into AC3 at 640 kb/s, run side by side on a long clip.
# Reports the realtime factor, processor time and peak memory of each, as
# ratios to the peers, and instruction counts under callgrind. Both GStreamer
# chains get their DTS frames from dts-ac3-feed (bench/dts-ac3/), the ffmpeg
# command line from its own parser.
# Usage: bench/dts-ac3.sh BUILD_DIR   (results in BUILD_DIR/bench/dts-ac3/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work="$build/bench/dts-ac3"
mkdir -p "$work"
export GST_PLUGIN_PATH="$PWD/$build/dts-ac3-plugin" GST_REGISTRY="$PWD/$work/registry.bin"
unset GST_DEBUG

long_s=${DTS_AC3_BENCH_SECONDS:-300}
runs=${DTS_AC3_BENCH_RUNS:-5}
# Two short clips for callgrind: the difference between them is the cost of
# the audio alone, without start-up.
short_a=5 short_b=25

clip() {  # seconds -> path of a 5.1 48 kHz DTS clip of that length, made once
    local path="$work/clip-$1s.dts"
    if [ ! -s "$path" ]; then
        local tones="0.4*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)|0.4*sin(2*PI*880*t)|0.4*sin(2*PI*60*t)|0.4*sin(2*PI*1100*t)|0.3*sin(2*PI*1320*t)+0.05*sin(2*PI*7000*t)"
        ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
            -i "aevalsrc=exprs=$tones:s=48000:d=$1:c=5.1(side)" -c:a dca -strict -2 -f dts "$path.tmp"
        mv "$path.tmp" "$path"
    fi
    echo "$path"
}

feed="$build/bench/dts-ac3/dts-ac3-feed"
command_for() {  # peer, clip -> the command line doing the work
    case $1 in
    zyndtsac3) echo "$feed $2 'zyndtsac3 bitrate=640000'" ;;
    gst-libav) echo "$feed $2 'avdec_dca ! audioconvert ! avenc_ac3 bitrate=640000'" ;;
    ffmpeg) echo "ffmpeg -nostdin -hide_banner -loglevel error -i $2 -c:a ac3 -b:a 640k -f null -" ;;
    esac
}
peers=(zyndtsac3 gst-libav ffmpeg)

long=$(clip "$long_s")
gst-inspect-1.0 zyndtsac3 >/dev/null   # fills the registry before anything is timed
echo "clip: $long ($long_s s of 5.1 DTS at 48 kHz)"

# Wall time, processor time and peak memory of each run, by hyperfine.
args=()
for peer in "${peers[@]}"; do args+=(-n "$peer" "$(command_for "$peer" "$long")"); done
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/hyperfine.json" "${args[@]}" >/dev/null

# Instructions under callgrind, on the two short clips.
: >"$work/callgrind.txt"
for seconds in $short_a $short_b; do
    short=$(clip "$seconds")
    for peer in "${peers[@]}"; do
        out="$work/callgrind-$peer-${seconds}s.out"
        eval GST_REGISTRY_UPDATE=no valgrind --tool=callgrind --callgrind-out-file="$out" \
            "$(command_for "$peer" "$short")" >/dev/null 2>"$work/callgrind-$peer-${seconds}s.log"
        echo "$peer $seconds $(sed -n 's/^summary: //p' "$out")" >>"$work/callgrind.txt"
    done
done

python3 bench/dts-ac3/report.py "$work" "$long_s" "$short_a" "$short_b" | tee "$work/report.txt"
