#pragma once

#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_view.h"
#include "cli/exit_status.h"
#include "sim/board_clock.h"
#include "ui/main_window.h"

// Runs the commands in order on a window that has loaded, each through its button's handler;
// the first command that does not end in success stops the run with its exit status. dump reads
// all blocks in one target access and writes them to a new HEX file. With a clocked board's
// `clock`, each command that returns is followed by its line of modelled figures.
ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const std::vector<CliCommand>& commands, const BoardClock* clock = nullptr);

// "modelled: <command> <seconds, 2 decimals> s, <n> transfers, <m> polls without the done flag"
std::string ModelledLine(std::string_view command, const BoardTime& spent);
