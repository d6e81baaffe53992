#!/usr/bin/env bash
# Wall and CPU time of the same commands on one virtual board, with --all on N virtual boards
# (each in its own thread), and, for comparison, N one-board processes started at once: what the
# machine gives N runs that share nothing. The three take turns in each round, so that a change
# of the machine's load meanwhile falls on all three alike. Prints the load before and after: the
# figures mean something only with N cores free.
#   scripts/bench-boards.sh [BUILD_DIR] [N] [RUNS] [COMMAND ...]
#   (defaults: build/release 8 7 prog IMAGE verify IMAGE; IMAGE is a HEX file over the whole flash)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
boards=${2:-8}
runs=${3:-7}
cli="$build/cli/averlin-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A program over the whole flash: every block written and verified.
head -c 16384 /dev/urandom >"$work/image.bin"
"$cli" --sim --sim-flash "$work/image.bin" --quiet dump "$work/image.hex" >/dev/null

commands=("${@:4}")
if ((${#commands[@]} == 0)); then
    commands=(prog IMAGE verify IMAGE)
fi
for i in "${!commands[@]}"; do
    [[ ${commands[i]} == IMAGE ]] && commands[i]=$work/image.hex
done

# The children's CPU time (user + system) in the output of `times`, in microseconds.
cpu_of() {
    awk 'NR == 2 { s = 0
        for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
        printf "%d", s * 1e6 }' "$1"
}

# run NAME COMMAND...: one run; appends its wall and CPU microseconds to NAME_wall and NAME_cpu.
# `times` runs in this shell (a subshell's would have no children) right around the command, so
# that no other child's CPU time falls between.
run() {
    local name=$1 start end
    shift
    start=$(date +%s%N)
    times >"$work/before"
    "$@" >/dev/null
    times >"$work/after"
    end=$(date +%s%N)
    eval "${name}_wall+=($(((end - start) / 1000)))"
    eval "${name}_cpu+=($(($(cpu_of "$work/after") - $(cpu_of "$work/before"))))"
}

one() { "$cli" --sim --quiet "${commands[@]}"; }
all() { "$cli" --sim --sim-boards "$boards" --all --quiet "${commands[@]}"; }
processes() {
    for ((k = 0; k < boards; k++)); do
        "$cli" --sim --quiet "${commands[@]}" >/dev/null &
    done
    wait
}

# median, least and most of microseconds, in seconds.
spread() {
    printf '%s\n' "$@" | sort -n | awk -v n=$# '
        NR == 1 { least = $1 } NR == int((n + 1) / 2) { median = $1 } { most = $1 }
        END { printf "%.3f s (%.3f-%.3f)", median / 1e6, least / 1e6, most / 1e6 }'
}
median() {
    printf '%s\n' "$@" | sort -n | awk -v n=$# 'NR == int((n + 1) / 2) { print $1 }'
}

echo "load before: $(uptime)"
one_wall=() one_cpu=() all_wall=() all_cpu=() apart_wall=() apart_cpu=()
for ((i = 0; i < runs; i++)); do
    run one one
    run all all
    run apart processes
done
echo "load after:  $(uptime)"
echo "${commands[*]//$work\//}, median (least-most) of $runs runs; CPU is user + system:"
printf '  one board:                 %s  CPU %.3f s\n' "$(spread "${one_wall[@]}")" \
    "$(awk -v c="$(median "${one_cpu[@]}")" 'BEGIN { print c / 1e6 }')"
printf '  %d boards with --all:       %s  CPU %.3f s  (%.2f x one board, CPU %.2f x)\n' \
    "$boards" "$(spread "${all_wall[@]}")" \
    "$(awk -v c="$(median "${all_cpu[@]}")" 'BEGIN { print c / 1e6 }')" \
    "$(awk -v a="$(median "${all_wall[@]}")" -v o="$(median "${one_wall[@]}")" \
        'BEGIN { print a / o }')" \
    "$(awk -v a="$(median "${all_cpu[@]}")" -v o="$(median "${one_cpu[@]}")" \
        'BEGIN { print a / o }')"
printf '  %d one-board processes:     %s  CPU %.3f s  (%.2f x one board)\n' \
    "$boards" "$(spread "${apart_wall[@]}")" \
    "$(awk -v c="$(median "${apart_cpu[@]}")" 'BEGIN { print c / 1e6 }')" \
    "$(awk -v a="$(median "${apart_wall[@]}")" -v o="$(median "${one_wall[@]}")" \
        'BEGIN { print a / o }')"
