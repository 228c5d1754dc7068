#!/usr/bin/env bash
# Time from process start to the first frame shown: zyn-navigator against cog
# (the WPE reference browser) on the same page, run in turns; prints the
# medians and their ratio.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
ZYN_BUILD=$(cd "$build" && pwd) PYTHONPATH="$here/../sim/python:$here/../navigator" \
    python3 "$here/nav-start/nav_start.py"
