#!/usr/bin/env bash
# The seeded fault campaign (tests/campaign/): averlin-cli's session run in process on
# the virtual board, 10,000 runs from the release build and 1,000 from the sanitizer build (made by
# scripts/test.sh), each over 2 cores. What it covers:
#   - the mix, a quarter each: PROG.+VERIFY of a random file on a random chip, VERIFY of a chip
#     that differs from the file in one random byte, READ of a random block, dump;
#   - the mode: half the runs --fast (the board's firmware runs each block, the instant board's
#     model of it here; CTest runs a sample with the firmware in the loop, --sim-firmware);
#   - the faults: none (1 run in 19), or one of a refused n-th vendor request (the fast mode's
#     among them), an unplug at transfer n, a refused or short n-th bulk write or read (in fast
#     mode the 64-byte packets of a block), a silent or endless n-th supervisory call, the chip
#     silent from its n-th vector or read header on (every phase of a block) (2 in 19 each);
#   - n: 5/8 in the opening of the first command (its first 1/32: start-up, silicon ID, erase, the
#     first blocks; in fast mode 3/8, and 2/8 at the first fast block and its table load), 1/8
#     within 8 of a command's end (PROG.'s, where VERIFY begins, or the run's; a silent chip: two
#     blocks), 2/8 anywhere over the whole run and 5 % past its end. The 256 blocks of a command
#     run one code path, so the opening and the ends are where the paths differ; a run ends where
#     its fault strikes, so runs there are also short.
# Every run is judged by the virtual board itself: never success when the chip differs from the
# file; the board closed once; no transfer after a refused vendor request (a refused FAST_INFO
# apart: the commands then run without the fast mode); the exit status and message that fit the
# fault, a fast status other than OK as the described time-out; no more than a bound of
# transfers (a run past it hangs, and fails). Each campaign prints its seed, the runs by mode
# and mix, the counts per outcome and "N passed, N failed"; a failing run prints how to run it
# alone (--seed S --run N).
# AVERLIN_CAMPAIGN_SEED fixes the seed (default: a new one each time, printed); AVERLIN_JOBS the
# cores each campaign runs over (default 2; the outcome of a run does not depend on it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
release="${AVERLIN_RELEASE_BUILD:-$root/build/release}/tests/campaign/averlin_fault_campaign"
sanitize="${AVERLIN_SANITIZE_BUILD:-$root/build/sanitize}/tests/campaign/averlin_fault_campaign"
jobs=${AVERLIN_JOBS:-2}
seed_args=()
if [ -n "${AVERLIN_CAMPAIGN_SEED:-}" ]; then
    seed_args=(--seed "$AVERLIN_CAMPAIGN_SEED")
fi

for campaign in "$release" "$sanitize"; do
    if [ ! -x "$campaign" ]; then
        echo "20-fault-campaign: $campaign is missing; build it first (scripts/test.sh)" >&2
        exit 1
    fi
done

echo "20-fault-campaign: release build, 10000 runs"
start=$SECONDS
"$release" "${seed_args[@]}" --runs 10000 --jobs "$jobs"
echo "20-fault-campaign: release campaign took $((SECONDS - start)) s"

echo "20-fault-campaign: sanitizer build, 1000 runs"
start=$SECONDS
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$sanitize" "${seed_args[@]}" --runs 1000 --jobs "$jobs"
echo "20-fault-campaign: sanitizer campaign took $((SECONDS - start)) s"
