#pragma once

#include <string_view>

#include "sim/engine/virtual_board_settings.h"

// The virtual board's settings that scripts and tests choose on a command line, shared by every
// program that runs the virtual board, so that they read the same options the same way.
inline constexpr std::string_view kVirtualBoardOptionsHelp =
    "  --sim-flash FILE   the chip's flash from FILE, raw bytes from address 0000 (at most\n"
    "                     the chip's flash, 16384 unless --sim-flash-kb; the rest erased)\n"
    "  --sim-flash-kb KB  the chip's flash: 4, 8 or 16 KB (64, 128 or 256 blocks)\n"
    "  --sim-id HEX       the chip's silicon ID (1 to 4 hexadecimal digits; GET ID shows the\n"
    "                     low byte)\n"
    "  --sim-no-chip      no chip in the socket\n"
    "  --sim-shortest-bit-ns NS  the shortest ISSP bit period the chip takes (0 to 1000000;\n"
    "                     default 1000, a model figure): a quicker clock loses bits\n"
    "  --sim-no-board     no board plugged in: opening the device fails\n"
    "  --sim-refuse-request N   the board stalls its n-th control transfer (from 1)\n"
    "  --sim-unplug-at N  the board is gone from its n-th transfer on (control and bulk\n"
    "                     counted together from 1)\n"
    "  --sim-no-fast-mode the board's firmware predates the fast mode: its requests stall\n"
    "  --sim-fast-status S   every fast block request answers status S (1 to 4) at once, as a\n"
    "                     firmware that failed would (these two: the built-in model only)\n";

namespace CLI {
class App;
}

// Adds the --sim-... options to `app`. Each sets `settings` as it is parsed, left to right, and
// sets `given`; a value that cannot be used ends the parse with a CLI::ValidationError whose
// text says what is wrong ("--sim-id wants 1 to 4 hexadecimal digits, not 'G1'"). An option
// after an argument that `app` set aside as unknown ends it with RefuseAfterUnknown.
void AddVirtualBoardOptions(CLI::App& app, VirtualBoardSettings& settings, bool& given);

// Sets `app` up as every program that runs the virtual board reads its options: the last value of
// a repeated option counts, CLI11 prints no help text of its own, and --help ends the parse with
// a CLI::CallForHelp when it is reached (after RefuseAfterUnknown), so the program prints its own.
void PrepareOptionParser(CLI::App& app);

// Ends the parse with a CLI::ExtrasError when `app` has set aside an argument it does not know,
// so that an option acts only when every argument before it was understood; app.remaining()
// then starts with that argument.
void RefuseAfterUnknown(const CLI::App& app);
