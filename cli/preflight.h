#pragma once

#include <string>

#include "cli/cli_options.h"
#include "cli/exit_status.h"

// What is refused before the board is opened, so that a refusal sends nothing to the board and
// no command runs: a trace that would be written onto a file the run reads or writes, a dump into
// a folder that cannot take it, and (unless --lenient) a HEX file that the strict check refuses.
struct Preflight {
    ExitStatus status = ExitStatus::kSuccess;
    std::string message;  // for a refusal: what is wrong, naming the file
};

Preflight CheckBeforeBoard(const CliOptions& options);
