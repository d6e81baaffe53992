#pragma once

#include <vector>

#include "cli/options/cli_options.h"
#include "cli/output/cli_output.h"
#include "cli/output/cli_view.h"
#include "cli/output/exit_status.h"
#include "cli/output/production_log.h"
#include "sim/engine/board_clock.h"
#include "ui/main_window.h"

// Runs the commands of `options` in order on a window that has loaded, each through its
// button's handler; the first command that does not end in success stops the run with its exit
// status. dump reads all blocks in one target access and writes them to a new HEX file; checksum
// reads them so and prints their sum (with a file, beside the file's), as VERIFY does after its
// result. With --expect-id, GET ID runs first, and another ID ends the run with status 7 before
// anything touches the flash. With a clocked board's `clock`, each command that returns is
// followed by its line of modelled figures.
// `log`, when given, gets an entry for each command that ran (and for the ID check), without
// the board's key and serial; a command that ended on the fatal path has one too.
ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const CliOptions& options, const BoardClock* clock = nullptr,
                       std::vector<LogEntry>* log = nullptr);

// "the chip's ID is 0A, expected 0B"
std::string WrongChipLine(std::uint8_t id, std::uint8_t expected);

// "modelled: <command> <seconds, 2 decimals> s, <n> transfers, <m> polls without the done flag"
std::string ModelledLine(std::string_view command, const BoardTime& spent);
