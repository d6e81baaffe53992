#!/usr/bin/env bash
# Runs the HEX loader's fuzzer from the sanitizer build (made by scripts/test.sh): first every corpus
# file once as a regression, then about a minute of fuzzing on a copy of the corpus. Any crash,
# sanitizer report or leak fails the stage; the inputs that caused it are kept in build/fuzz-findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# AVERLIN_SANITIZE_BUILD names another sanitizer build folder, for trying the stage on its own.
fuzzer="${AVERLIN_SANITIZE_BUILD:-$root/build/sanitize}/fuzz/hex_loader_fuzz"
if [ ! -x "$fuzzer" ]; then
    echo "10-fuzz: $fuzzer is missing; its build must be configured with -DAVERLIN_FUZZ=ON" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$root/build/fuzz-findings"
mkdir -p "$findings" "$work/corpus"
cp "$root"/fuzz/corpus/*.hex "$work/corpus/"

# The fuzzer writes each input to a file under TMPDIR: keep it inside the folder removed above.
export TMPDIR="$work"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
echo "10-fuzz: regression run over $(ls "$work/corpus" | wc -l) corpus files"
"$fuzzer" -artifact_prefix="$findings/" "$work"/corpus/*.hex

echo "10-fuzz: fuzzing for 60 s"
"$fuzzer" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$root/fuzz/hex_record.dict" -artifact_prefix="$findings/" "$work/corpus"
echo "10-fuzz: no findings"
