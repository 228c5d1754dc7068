#!/usr/bin/env bash
# Video playback: a 1280x720 25 fps H.264 clip of 20 s played in zyn-navigator
# and in cog (the WPE reference browser) in turns; frames shown and dropped,
# and processor time of each browser's whole process tree per second of video.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
ZYN_BUILD=$(cd "$build" && pwd) PYTHONPATH="$here/../sim/python:$here/../navigator" \
    python3 "$here/nav-video/nav_video.py"
