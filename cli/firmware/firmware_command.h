#pragma once

// averlin-cli firmware SUB [ARG ...]: work on the programmer board's own firmware instead of the
// chip. Each sub-word is one row of a table (its word, its arguments, its help, how its arguments
// are checked and how it runs), so a new sub-word is a new row and a function.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/real/firmware_board.h"
#include "cli/output/exit_status.h"

// The command-line word that the sub-words follow.
inline constexpr std::string_view kFirmwareWord = "firmware";

// Where a sub-word writes: its result on `out`, refusals and failures on `err`.
struct FirmwareStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

struct FirmwareSubcommand {
    std::string_view word;
    std::string_view arguments;  // as the usage shows them
    std::string_view help;
    // The arguments after the sub-word: empty when they fit, otherwise what is wrong.
    std::string (*check)(std::span<const std::string> arguments);
    ExitStatus (*run)(std::span<const std::string> arguments, FirmwareBoard& board,
                      const FirmwareStreams& streams);
};

// Every sub-word, in the order the usage lists them.
std::span<const FirmwareSubcommand> FirmwareSubcommands();

// A parsed `firmware` command.
struct FirmwareCommand {
    const FirmwareSubcommand* subcommand = nullptr;
    std::vector<std::string> arguments;
};

// Reads the words after `firmware`; nothing, with `error` set, when they do not form a command.
std::optional<FirmwareCommand> ParseFirmwareCommand(std::span<const std::string> words,
                                                    std::string& error);

// Runs it on the board.
ExitStatus RunFirmwareCommand(const FirmwareCommand& command, FirmwareBoard& board,
                              const FirmwareStreams& streams);

// The usage lines of the sub-words, for --help.
std::string FirmwareUsageText();
