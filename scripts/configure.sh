#!/usr/bin/env bash
# Configures one build folder with the settings its command asks for; each command has a folder
# of its own, so that running one never changes the other's cache.
#   configure.sh demo      build/demo: the window only, no tests (GoogleTest not needed)
#   configure.sh release   build/release: everything, warnings as errors, every test
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case "${1:-}" in
    demo)
        cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF ;;
    release)
        cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=g++ -DAVERLIN_WERROR=ON ;;
    *)
        echo "usage: configure.sh demo|release" >&2
        exit 1 ;;
esac
