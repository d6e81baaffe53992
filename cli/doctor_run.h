#pragma once

#include <atomic>
#include <cstdio>
#include <vector>

#include "cli/boards/board_listing.h"
#include "cli/options/cli_options.h"
#include "cli/output/exit_status.h"

// averlin-cli doctor on the board the options name: the virtual one with --sim, else the real
// one at `place` (BoardListing::portPath; empty: the first found). `present` is every board
// found, for the report's list. Writes the report when --report names one. `stop` as for
// RunDoctor.
ExitStatus RunDoctorCommand(const CliOptions& options, const std::string& place,
                            const std::vector<BoardListing>& present, std::FILE* out,
                            std::FILE* err, const std::atomic<int>* stop = nullptr);
