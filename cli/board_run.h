#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/boards/board_listing.h"
#include "cli/options/cli_options.h"
#include "cli/output/exit_status.h"
#include "cli/output/production_log.h"

// Where the runs of averlin-cli write, and whether standard output is a terminal.
struct RunStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool outIsTerminal = false;
    ProductionLog* log = nullptr;  // --log's file, which every board appends to
};

// The boards present: the virtual ones (sim-1 to sim-N) with --sim, else the real ones found on
// this platform; `error` gets why the search failed.
std::vector<BoardListing> PresentBoards(const CliOptions& options, std::string& error);

// Runs the commands on the boards of `keys` (from ChooseBoards): one board, or none (the open
// then says what is missing), in this thread as a single run; with --all every board in its own
// thread, each with its own window, board commands, channel and trace, its lines led by its key,
// then a table of the results. Every board's files are checked before any board is touched.
// With --log every board's commands are appended to the one log file, opened here (a log that
// cannot be opened ends the run with status 1 before any board is touched).
// Returns the exit status: the largest of the boards'. `stop` (when given) is the value a
// request to stop sets (stop_signals.h): every board's session ends at its next transfer.
// `present` tells where each board is (PresentBoards), so that each one's channel is bound to it
// without another search.
ExitStatus RunOnBoards(const CliOptions& options, const std::vector<std::string>& keys,
                       const std::vector<BoardListing>& present, const RunStreams& streams,
                       const std::atomic<int>* stop = nullptr);

// averlin-cli list: the boards present (with --sim the virtual ones, but for those without a
// board), one line each or, with --json, one JSON array. Status 2 when the search failed.
ExitStatus PrintBoardList(const CliOptions& options, std::FILE* out);
