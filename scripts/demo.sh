#!/usr/bin/env bash
# Builds Averlin and starts the window on the virtual board, in examples/ so that the file list
# shows the sample image.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup-debian.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target averlin-sim
if [ ! -x build/release/ui/qt/averlin-sim ]; then
    echo "averlin-sim was not built: Qt 6 Widgets was not found (see scripts/packages/qt.txt)." >&2
    exit 1
fi
cd examples
exec ../build/release/ui/qt/averlin-sim
