#!/usr/bin/env bash
# The two commands in one clone: demo's configure and test.sh's, one after the other and again,
# must each leave its own build folder with the settings it asks for. Runs in a copy of the tree,
# so that the checked folders start empty.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
git -C "$root" ls-files -z -co --exclude-standard | (cd "$root" && tar -c --null -T -) |
    tar -x -C "$copy"
cd "$copy"

failed=0
# expect FOLDER VARIABLE VALUE: the cached value of VARIABLE in build/FOLDER (of a path, its last
# part).
expect() {
    local value
    value=$(sed -n "s/^$2:[A-Z]*=//p" "build/$1/CMakeCache.txt")
    [ "$2" != CMAKE_CXX_COMPILER ] || value=$(basename "$value")
    if [ "$value" != "$3" ]; then
        echo "build/$1: $2 is '$value', not '$3' (after: $steps)" >&2
        failed=1
    fi
}
check() {
    if [ -f build/demo/CMakeCache.txt ]; then
        expect demo CMAKE_BUILD_TYPE RelWithDebInfo
        expect demo BUILD_TESTING OFF
    fi
    if [ -f build/release/CMakeCache.txt ]; then
        expect release CMAKE_BUILD_TYPE RelWithDebInfo
        expect release BUILD_TESTING ON
        expect release AVERLIN_WERROR ON
        expect release CMAKE_CXX_COMPILER g++
    fi
}

# demo then release, then both again: either order, twice.
steps=""
for command in demo release demo release; do
    scripts/configure.sh "$command" >/dev/null
    steps="$steps $command"
    check
done
[ "$failed" -eq 0 ] || exit 1
echo "05-build-folders: build/demo and build/release keep their settings in either order"
