#!/usr/bin/env bash
# A generated 5.1 DTS clip transcoded to AC3 by the zyndtsac3 element, the way
# the receiver's pipeline runs it: parsed DTS in, framed AC3 out to a file.
set -euo pipefail
build=$1 out=$2
export GST_PLUGIN_PATH="$build/dts-ac3-plugin" GST_REGISTRY="$out/zyndtsac3-registry.bin"
dts="$out/zyndtsac3-in.dts" ac3="$out/zyndtsac3-out.ac3"
log="$out/zyndtsac3-pipeline.txt" debug="$out/zyndtsac3-debug.txt"

# Ten seconds of a tone in each channel (a low one in the LFE), DTS core only.
tones="0.4*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)|0.4*sin(2*PI*880*t)|0.4*sin(2*PI*60*t)|0.4*sin(2*PI*1100*t)|0.4*sin(2*PI*1320*t)"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "aevalsrc=exprs=$tones:s=48000:d=10:c=5.1(side)" \
    -c:a dca -strict -2 -f dts "$dts"

summary() {
    ffprobe -hide_banner -loglevel error -count_packets -show_entries \
        stream=codec_name,sample_rate,channel_layout,bit_rate,nb_read_packets:format=duration,size \
        -of default=noprint_wrappers=1 "$1" | paste -sd' '
}
echo "input:  $dts"
echo "        $(summary "$dts")"

GST_DEBUG=zyndtsac3:4 GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE="$debug" gst-launch-1.0 -v \
    filesrc location="$dts" ! dcaparse ! zyndtsac3 bitrate=448000 ! identity silent=false ! \
    filesink location="$ac3" >"$log" 2>&1
echo "pipeline: filesrc ! dcaparse ! zyndtsac3 bitrate=448000 ! identity ! filesink"
echo "  (its output in $log, the element's log in $debug)"
grep -o 'zyndtsac3-0> AC3 .*' "$debug" | sed 's/^zyndtsac3-0> /  encoder: /'
grep -o 'zyndtsac3-0.GstPad:src: caps = .*' "$log" | sed 's/^zyndtsac3-0.GstPad:src: /  source pad /'
chains=$(grep -c 'chain   \*' "$log")
grep -o 'pts: [^,]*, duration: [^,]*' "$log" | sed -n '1,3p' | sed 's/^/  buffer /'
echo "  ..."
grep -o 'pts: [^,]*, duration: [^,]*' "$log" | tail -n 1 | sed 's/^/  buffer /'
echo "  $chains AC3 buffers; $(grep -o 'Execution ended after .*' "$log")"
echo "output: $ac3"
echo "        $(summary "$ac3")"
