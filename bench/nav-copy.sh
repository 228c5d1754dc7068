#!/usr/bin/env bash
# The browser's frame copy path (damaged rectangles into the page buffer and
# onto the screen: plain, un-premultiplied for HbbTV, enlarged 1.5 times) in
# bytes per second, against a plain memcpy of the same bytes run beside it.
set -euo pipefail
build=$1
"$build/bench/nav-copy/nav-copy"
