#!/usr/bin/env bash
# Blind scans of a simulated Ku-band satellite, 40 transponders on both
# polarisations and both bands, found without being told their frequencies,
# in each of the scanner's modes: its own steps on a plain DVB frontend and
# the demodulator's own scan through "/dev/hife" (AVL62X1 and Si2166 boards),
# both behind port 2 of a DiSEqC switch, and the board's tuner library, which
# sends no DiSEqC. The stand-ins run a virtual clock, so the minutes of
# scanning pass in a moment.
set -euo pipefail
build=$(cd "$1" && pwd) out=$(mkdir -p "$2/blindscan" && cd "$2/blindscan" && pwd)
fixtures=$(cd "$(dirname "$0")/../sim/dvb/fixtures" && pwd)

transponders='tp 10729000 V 22000 DVBS2 snr=11
tp 10744000 H 22000 DVBS snr=10
tp 10773000 H 22000 DVBS2 snr=12
tp 10788000 V 22000 DVBS snr=9.5
tp 10832000 H 22000 DVBS2
tp 10862000 V 22000 DVBS2
tp 10921000 H 22000 DVBS snr=8
tp 10979000 V 22000 DVBS2 snr=13
tp 11023000 H 27500 DVBS2
tp 11067000 V 27500 DVBS
tp 11111000 H 27500 DVBS2 snr=14
tp 11170000 V 27500 DVBS2
tp 11244000 H 27500 DVBS snr=9
tp 11303000 V 27500 DVBS2
tp 11362000 H 22000 DVBS2
tp 11420000 V 22000 DVBS2 snr=10.5
tp 11464000 H 22000 DVBS2
tp 11509000 V 22000 DVBS
tp 11567000 H 22000 DVBS2
tp 11627000 V 22000 DVBS2
tp 11719000 H 27500 DVBS
tp 11778000 V 27500 DVBS2
tp 11836000 H 27500 DVBS2
tp 11895000 V 27500 DVBS2 snr=7
tp 11953000 H 27500 DVBS
tp 12012000 V 27500 DVBS2
tp 12070000 H 27500 DVBS2
tp 12129000 V 29700 DVBS2
tp 12188000 H 27500 DVBS
tp 12246000 V 27500 DVBS2
tp 12304000 H 27500 DVBS2 snr=11
tp 12363000 V 27500 DVBS2
tp 12421000 H 27500 DVBS
tp 12480000 V 27500 DVBS2
tp 12515000 H 22000 DVBS2
tp 12545000 V 22000 DVBS2
tp 12574000 H 22000 DVBS
tp 12603000 V 22000 DVBS2
tp 12662000 H 22000 DVBS2 snr=12.5
tp 12692000 V 22000 DVBS2'

# Behind port 2 of the switch, with another satellite on port 1 that is not scanned.
switched="lnb lo=9750,10600
satellite other committed=1
tp 11000000 H 27500
satellite demo committed=2
$transponders"

passes=(--trecere H,0,950000,2150000 --trecere V,0,950000,2150000
        --trecere H,1,950000,2150000 --trecere V,1,950000,2150000)

# scan_in MODE DESCRIPTION [ARGS...]: one run under the stand-ins in
# $out/MODE; the board files come from the fixtures the mode needs.
status=0
scan_in() {
    local mode=$1 description=$2
    shift 2
    local dir=$out/$mode
    rm -rf "$dir" && mkdir -p "$dir/root/proc/bus" "$dir/root/proc/msp" "$dir/root/proc/stb/parameters"
    printf '%s\n' "$description" >"$dir/satellite.txt"
    case $mode in
    hife-avl62x1) cp "$fixtures/nim-sockets-avl62x1.txt" "$dir/root/proc/bus/nim_sockets" ;;
    hife-si2166) cp "$fixtures/nim-sockets-si2166.txt" "$dir/root/proc/bus/nim_sockets" ;;
    chip-library)
        cp "$fixtures/msp-tuner-av2018.txt" "$dir/root/proc/msp/tuner"
        cp "$fixtures/tuner-used-free.txt" "$dir/root/proc/stb/parameters/tuner_used" ;;
    esac
    echo
    echo "== $mode: zyn-blindscan $* (satellite in $dir/satellite.txt)"
    # Its own /tmp, so the lock file stays out of the machine's.
    set +e
    ZYN_DVBSIM=$dir/satellite.txt ZYN_DVBSIM_ROOT=$dir/root ZYN_DVBSIM_CLOCK=virtual \
        ZYN_DVBSIM_LOG=$dir/driver.log \
        "$build/sim/zyn-dvbsim-ns" --preload "$build/sim/libzyn-sim-dvb.so" -- \
        "$build/blindscan/zyn-blindscan" "$@" >"$dir/lines.txt"
    local code=$?
    set -e
    grep -E '^(PROFIL|PORNIT|TRECERE|TP|GATA|OPRIT|EROARE) ' "$dir/lines.txt" || true
    echo "exit status $code; found $(grep -c '^TP ' "$dir/lines.txt") transponders of 40;" \
        "all lines in $dir/lines.txt, the driver's log in $dir/driver.log"
    [ "$code" = 0 ] || status=$code
}

scan_in steps "frontend 0 name=\"DVB-S2 Tuner\"
$switched" --diseqc-port 2 "${passes[@]}"
echo "steps mode: $(grep -c ' tune ' "$out/steps/driver.log") tunings"

scan_in hife-avl62x1 "frontend 0 name=\"DVB-S2 Tuner\"
hife demod=avl62x1
$switched" --diseqc-port 2 "${passes[@]}"

scan_in hife-si2166 "frontend 0 name=\"DVB-S2 Tuner\"
hife demod=si2166
$switched" --diseqc-port 2 "${passes[@]}"

scan_in chip-library "frontend 0 name=\"DVB-S2 Tuner\"
lnb lo=9750,10600
$transponders" --lib "$build/sim/libzyn-sim-hi-msp.so" "${passes[@]}"

exit "$status"
