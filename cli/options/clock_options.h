#pragma once

#include <string_view>

#include "sim/engine/board_clock.h"

// The clocked virtual board as averlin-cli offers it: --sim-clock turns the board's clock on and
// makes the program print each command's modelled figures; the others set the IFCLK rate, the
// chip's busy times and the transfer costs (only with --sim-clock).
inline constexpr std::string_view kClockOptionsHelp =
    "  --sim-clock        keep virtual time: transfers, GPIF states, the chip's busy times and\n"
    "                     the pauses take their time, and after each command a line on\n"
    "                     standard error gives its modelled seconds, transfers and polls\n"
    "                     without the done flag\n"
    "  --sim-ifclk HZ     the GPIF's clock with --sim-clock, whatever the mode word asks\n"
    "                     (default: the mode word's, 48000000)\n"
    "  --sim-busy-scale X every busy time of the chip times X (0.01 to 100) with --sim-clock\n"
    "  --sim-control-us N, --sim-bulk-us N, --sim-packet-us N\n"
    "                     the cost of a control transfer, of a bulk transfer and of each\n"
    "                     further 512-byte packet, in microseconds (default 190, 125, 9)\n";

namespace CLI {
class App;
}

// Adds --sim-clock and its settings to `app`, read into `clock` as they are parsed. Each sets
// `simGiven`; the settings also set `settingsGiven`. An unusable value ends the parse with a
// CLI::ValidationError that says what is wrong.
void AddClockOptions(CLI::App& app, BoardClockSettings& clock, bool& simGiven, bool& settingsGiven);
