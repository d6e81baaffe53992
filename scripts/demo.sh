#!/usr/bin/env bash
# Builds Averlin and starts the window on the virtual board, in examples/ so that the file list
# shows the sample image.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup-debian.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
if [ ! -x build/release/ui/qt/averlin-sim ]; then
    echo "The window is not built yet."
    exit 0
fi
cd examples
exec ../build/release/ui/qt/averlin-sim
