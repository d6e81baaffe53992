#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/virtual_board_settings.h"

// The virtual board's settings that scripts and tests choose on a command line, shared by every
// program that runs the virtual board, so that they read the same options the same way.
inline constexpr std::string_view kVirtualBoardOptionsHelp =
    "  --sim-flash FILE   the chip's flash from FILE, raw bytes from address 0000 (at most\n"
    "                     16384; the rest erased)\n"
    "  --sim-id HEX       the chip's silicon ID (1 to 4 hexadecimal digits; GET ID shows the\n"
    "                     low byte)\n"
    "  --sim-no-chip      no chip in the socket\n"
    "  --sim-no-board     no board plugged in: opening the device fails\n"
    "  --sim-refuse-request N   the board stalls its n-th control transfer (from 1)\n"
    "  --sim-unplug-at N  the board is gone from its n-th transfer on (control and bulk\n"
    "                     counted together from 1)\n";

struct BoardOptionResult {
    int consumed = 0;   // arguments taken: 0 when args[0] is not a virtual-board option
    std::string error;  // set when the option was one of ours but unusable
};

// Reads the option at args[0] (and its value at args[1]) into `settings`.
BoardOptionResult TakeVirtualBoardOption(std::span<const std::string_view> args,
                                         VirtualBoardSettings& settings);
