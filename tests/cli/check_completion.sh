#!/usr/bin/env bash
# The bash completion of averlin-cli against the program itself: what it offers at each place of a
# line, the keys of the boards that `list` shows, and every command and option of `--help`.
#   check_completion.sh COMPLETION AVERLIN_CLI
set -euo pipefail
completion=$1
cli=$2
# shellcheck source=/dev/null
source "$completion"

# offered LINE: what the completion offers for the last word of LINE (a line that ends in a blank
# completes a new word), sorted, one a line.
offered() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$cli
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _averlin_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

failed=0
expect() {
    local line=$1 want=$2 got
    got=$(offered "$line" | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        echo "completion of '$line': '$got', not '$want'" >&2
        failed=1
    fi
}

expect "averlin-cli " "checksum doctor dump erase firmware id list prog read verify"
expect "averlin-cli --sim --quiet p" "prog"
expect "averlin-cli --q" "--quiet"
expect "averlin-cli --sim-f" ""
expect "averlin-cli --sim --sim-no" "--sim-no-board --sim-no-chip --sim-no-fast-mode"
expect "averlin-cli --f" "--fast --flash-kb"
expect "averlin-cli --sim --sim-boards 3 --board " "sim-1 sim-2 sim-3"
expect "averlin-cli --sim --board s" "sim-1"
expect "averlin-cli firmware " "eeprom-read eeprom-write info load"
expect "averlin-cli firmware eeprom-write -" "--serial"
expect "averlin-cli list -" "--json"
expect "averlin-cli doctor -" "--report"
expect "averlin-cli --expect-id " ""
expect "averlin-cli --flash-kb " "16 4 8"
expect "averlin-cli --keep-blocks " ""
expect "averlin-cli read f" "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"
expect "averlin-cli --sim-id " ""
here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
touch "$here/image.hex" "$here/other.bin"
expect "averlin-cli prog $here/im" "$here/image.hex"
expect "averlin-cli --trace $here/o" "$here/other.bin"

# Every option and command that --help names is offered somewhere.
help=$("$cli" --help)
all=$( (offered "averlin-cli --sim -"; offered "averlin-cli list -";
    offered "averlin-cli firmware eeprom-write -"; offered "averlin-cli doctor -";
    offered "averlin-cli ";
    offered "averlin-cli firmware ") | sort -u)
named=$( (grep -o -- '--[a-z][a-z-]*[a-z]' <<<"$help";
    sed -n '/^commands:/,/^options:/p' <<<"$help" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p';
    sed -n 's/^  firmware \([a-z][a-z-]*\).*/\1/p' <<<"$help") | sort -u)
missing=$(comm -23 <(echo "$named") <(echo "$all"))
if [ -n "$missing" ]; then
    echo "named by --help but not offered:" $missing >&2
    failed=1
fi
[ "$failed" -eq 0 ] && echo "check_completion: every place of the line offers what it should"
exit "$failed"
