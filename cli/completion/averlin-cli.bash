# bash completion for averlin-cli: its commands, options and arguments, and the keys of the boards
# that `averlin-cli list` shows for --board.

_averlin_cli_boards() {
    # The virtual boards where the line asks for them, so that their keys are offered too.
    local args=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --sim) args+=(--sim) ;;
            --sim-boards) args+=(--sim-boards "${COMP_WORDS[i + 1]}") ;;
        esac
    done
    "${COMP_WORDS[0]}" "${args[@]}" list 2>/dev/null | while read -r key _; do
        printf '%s\n' "$key"
    done
}

_averlin_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="id erase prog verify read dump checksum list firmware doctor"
    local options="--sim --trace --log --quiet --fast --issp-clock-khz --lenient --flash-kb
        --keep-blocks --expect-id --board --all --help --version"
    local sim_options="--sim-firmware --sim-flash --sim-flash-kb --sim-id --sim-no-chip --sim-no-board
        --sim-shortest-bit-ns --sim-refuse-request --sim-unplug-at --sim-no-fast-mode
        --sim-fast-status --sim-clock --sim-ifclk --sim-control-us --sim-bulk-us --sim-packet-us
        --sim-busy-scale --sim-boards --sim-board"
    local firmware_commands="load info eeprom-write eeprom-read"
    COMPREPLY=()

    case $prev in
        --trace | --log | --sim-flash | --report | prog | verify | dump | checksum | eeprom-read | load)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --board)
            COMPREPLY=($(compgen -W "$(_averlin_cli_boards)" -- "$cur"))
            return
            ;;
        read)
            COMPREPLY=($(compgen -W "$(printf '%02X ' {0..255})" -- "${cur^^}"))
            return
            ;;
        list)
            COMPREPLY=($(compgen -W "--json" -- "$cur"))
            return
            ;;
        --flash-kb | --sim-flash-kb)
            COMPREPLY=($(compgen -W "4 8 16" -- "$cur"))
            return
            ;;
        firmware)
            COMPREPLY=($(compgen -W "$firmware_commands" -- "$cur"))
            return
            ;;
        eeprom-write)
            COMPREPLY=($(compgen -W "--serial" -- "$cur"))
            return
            ;;
        doctor)
            COMPREPLY=($(compgen -W "--report" -- "$cur"))
            return
            ;;
        --sim-id | --sim-shortest-bit-ns | --sim-refuse-request | --sim-unplug-at | \
            --sim-fast-status | --sim-ifclk | --sim-control-us | --sim-bulk-us | --sim-packet-us | \
            --sim-busy-scale | --sim-boards | --sim-board | --serial | --expect-id | --keep-blocks | \
            --issp-clock-khz)
            return  # a value of the user's own
            ;;
    esac

    if [[ $cur == -* ]]; then
        local offered=$options
        [[ " ${COMP_WORDS[*]} " == *" --sim "* ]] && offered+=" $sim_options"
        COMPREPLY=($(compgen -W "$offered" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
}

complete -F _averlin_cli averlin-cli
