#!/usr/bin/env bash
# Memory kept per remote-control key stroke: zyn-navigator against the
# engine alone on WPE's headless platform (no browser code), same strokes,
# same still page; prints both growths per stroke and their ratio.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
ZYN_BUILD=$(cd "$build" && pwd) PYTHONPATH="$here/../sim/python:$here/../navigator" \
    python3 "$here/key-heap/key_heap.py"
