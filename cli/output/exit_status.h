#pragma once

#include <string_view>

#include "ui/main_window.h"

// The exit statuses of averlin-cli.
enum class ExitStatus : int {
    kSuccess = 0,
    kUsageError = 1,
    kBoardFailure = kExitBoardFailure,  // the board is missing or a firmware request failed
    kTargetTimeout = 3,                 // AbortCode 1
    kVerifyMismatch = 4,                // AbortCode 2
    kFileNotAccepted = 5,
    kOutputError = 6,  // the trace or standard output could not be written whole
    kWrongChip = 7,    // --expect-id: the chip's ID is another; nothing was erased or programmed
};

constexpr ExitStatus ExitStatusOf(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::Done:
            return ExitStatus::kSuccess;
        case CommandOutcome::BoardFailure:
            return ExitStatus::kBoardFailure;
        case CommandOutcome::TargetTimeout:
            return ExitStatus::kTargetTimeout;
        case CommandOutcome::VerifyMismatch:
            return ExitStatus::kVerifyMismatch;
        case CommandOutcome::FileNotAccepted:
            return ExitStatus::kFileNotAccepted;
    }
    return ExitStatus::kBoardFailure;
}

// What an exit status says, in a few words: the table of --all's results, the log's `result`.
constexpr std::string_view ExitStatusText(ExitStatus status) {
    switch (status) {
        case ExitStatus::kSuccess:
            return "success";
        case ExitStatus::kUsageError:
            return "usage error";
        case ExitStatus::kBoardFailure:
            return "board failure";
        case ExitStatus::kTargetTimeout:
            return "target timed out";
        case ExitStatus::kVerifyMismatch:
            return "verify mismatch";
        case ExitStatus::kFileNotAccepted:
            return "file not accepted";
        case ExitStatus::kOutputError:
            return "output error";
        case ExitStatus::kWrongChip:
            return "wrong chip";
    }
    return "stopped";
}
