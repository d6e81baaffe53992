#pragma once

#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_view.h"
#include "cli/exit_status.h"
#include "ui/main_window.h"

// Runs the commands in order on a window that has loaded, each through its button's handler;
// the first command that does not end in success stops the run with its exit status. dump reads
// the blocks through READ, one after the other, and writes them to a new HEX file.
ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const std::vector<CliCommand>& commands);
