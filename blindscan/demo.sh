#!/usr/bin/env bash
# A blind scan of a simulated Ku-band satellite behind port 2 of a DiSEqC
# switch: 40 transponders on both polarisations and both bands, found
# without being told their frequencies. The stand-in runs a virtual clock,
# so the minutes of tuning pass in a moment.
set -euo pipefail
build=$(cd "$1" && pwd) out=$(mkdir -p "$2/blindscan" && cd "$2/blindscan" && pwd)
desc=$out/satellite.txt
cat >"$desc" <<'DESC'
frontend 0 name="DVB-S2 Tuner"
lnb lo=9750,10600
# Another satellite on port 1 of the switch, not scanned.
satellite other committed=1
tp 11000000 H 27500
satellite demo committed=2
tp 10729000 V 22000 DVBS2 snr=11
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
tp 12692000 V 22000 DVBS2
DESC

echo "zyn-blindscan over a simulated satellite ($desc):"
export ZYN_DVBSIM=$desc ZYN_DVBSIM_ROOT=$out/root ZYN_DVBSIM_CLOCK=virtual ZYN_DVBSIM_LOG=$out/driver.log
rm -f "$ZYN_DVBSIM_LOG"
# Its own /tmp, so the lock file stays out of the machine's.
set +e
"$build/sim/zyn-dvbsim-ns" --preload "$build/sim/libzyn-sim-dvb.so" -- \
    "$build/blindscan/zyn-blindscan" --diseqc-port 2 \
    --trecere H,0,950000,2150000 --trecere V,0,950000,2150000 \
    --trecere H,1,950000,2150000 --trecere V,1,950000,2150000 \
    | tee "$out/lines.txt" | grep -v '^PROGRES'
status=${PIPESTATUS[0]}
set -e
echo "exit status $status; all lines in $out/lines.txt, the driver's log in $ZYN_DVBSIM_LOG"
echo "found $(grep -c '^TP ' "$out/lines.txt") transponders of 40 with $(grep -c ' tune ' "$ZYN_DVBSIM_LOG") tunings"
exit "$status"
