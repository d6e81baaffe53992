#pragma once

// One `averlin-cli firmware ...` run on a FirmwareBoard, its output caught.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/firmware/firmware_command.h"
#include "support/stream_text.h"

// Standard output and error of one run, caught in temporary files.
struct CaughtFirmwareRun {
    ExitStatus status = ExitStatus::kSuccess;
    std::string out;
    std::string err;
};

// The words after `firmware`, parsed (the test fails when they are refused) and run on `board`.
inline CaughtFirmwareRun RunFirmware(const std::vector<std::string>& words, FirmwareBoard& board) {
    std::string error;
    const std::optional<FirmwareCommand> command = ParseFirmwareCommand(words, error);
    EXPECT_TRUE(command) << error;
    FirmwareStreams streams{TemporaryStream(), TemporaryStream()};
    if (streams.out == nullptr || streams.err == nullptr) {
        return {ExitStatus::kOutputError, {}, {}};
    }
    CaughtFirmwareRun caught;
    caught.status =
        command ? RunFirmwareCommand(*command, board, streams) : ExitStatus::kUsageError;
    caught.out = StreamText(streams.out);
    caught.err = StreamText(streams.err);
    std::fclose(streams.out);
    std::fclose(streams.err);
    return caught;
}
