#pragma once

#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/output/exit_status.h"

// What is refused before the board is opened, so that a refusal sends nothing to the board and
// no command runs: a trace that would be written onto a file the run reads or writes, a dump into
// a folder that cannot take it, and (unless --lenient) a HEX file that the strict check refuses
// or whose checksum record differs from the sum of the image it loads.
struct Preflight {
    ExitStatus status = ExitStatus::kSuccess;
    std::string message;  // for a refusal: what is wrong, naming the file
    // For a run that goes on: lines for standard error before it starts (with --lenient, the
    // data bytes of a file that the image leaves out; a file's protection data, not written).
    std::vector<std::string> notes;
};

Preflight CheckBeforeBoard(const CliOptions& options);

// The part of CheckBeforeBoard that differs from board to board: the trace, the log and the dump
// folders, whose names hold the board's key. The HEX files are the same for every board, so a run
// on several boards checks them once, with the first board's CheckBeforeBoard.
Preflight CheckBoardFiles(const CliOptions& options);
