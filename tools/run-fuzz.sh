#!/usr/bin/env bash
# Runs one fuzz target from its seed corpus for a number of seconds
# (ZYN_FUZZ_SECONDS, when set, overrides the third argument). New inputs go to
# a scratch corpus that is thrown away; a finding is kept beside the target
# as findings/<target>-<kind>-<hash>, and the run fails.
#
#   run-fuzz.sh TARGET SEEDS SECONDS
set -euo pipefail
target=$1 seeds=$2 seconds=${ZYN_FUZZ_SECONDS:-$3}
findings=$(dirname "$target")/findings
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/$(basename "$target")-" "$scratch" "$seeds"
