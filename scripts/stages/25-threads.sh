#!/usr/bin/env bash
# The third build: ThreadSanitizer, in build/tsan, for the tests that run several boards at once
# (averlin-cli --all, each board in its own thread). Any data race or other report in the
# program makes its run end with TSan's exit status, which fails the test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${AVERLIN_JOBS:-$(nproc)}
build=build/tsan

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DAVERLIN_TSAN=ON -DAVERLIN_WERROR=ON
cmake --build "$build" -j "$jobs" --target averlin-cli cli_boards_test cli_board_lines_test

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$build/tests/cli/boards/cli_board_lines_test"
"$build/tests/cli/cli_boards_test"
AVERLIN_SIM_BOARD=fx2 "$build/tests/cli/cli_boards_test"  # the firmware in the loop on each board
echo "25-threads: no ThreadSanitizer report"
