#!/usr/bin/env bash
# Builds the receiver's programs as an image build does, for its MIPS
# processor, and installs each program's component into the staging folder
# build-image-mipsel/staging: the toolchain file, no tests, only the
# programs that need nothing but the C library. Run inside the root.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build-image-mipsel
staging=$PWD/$tree/staging
cmake -S . -B "$tree" -G Ninja --toolchain cmake/mipsel-linux-gnu.cmake -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DZYN_NAVIGATOR=OFF -DZYN_DTSAC3=OFF >/dev/null
cmake --build "$tree"
rm -rf "$staging"
for component in zyn-blindscan zelmar-quartz2-tools; do
    DESTDIR=$staging cmake --install "$tree" --component "$component" >/dev/null
done
