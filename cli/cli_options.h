#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/virtual_board_settings.h"

// The commands of averlin-cli, each one handler of the main window (dump: READ block by block).
enum class CliCommandKind { kId, kErase, kProg, kVerify, kRead, kDump };

struct CliCommand {
    CliCommandKind kind;
    std::string argument;  // the file of prog, verify and dump; the block text of read
};

struct CliOptions {
    bool sim = false;  // the virtual board instead of the real one
    bool quiet = false;
    std::string traceFile;  // empty: no trace
    VirtualBoardSettings simSettings;
    std::vector<CliCommand> commands;
};

struct CliParse {
    enum class Action { kRun, kHelp, kVersion, kUsageError };
    Action action = Action::kUsageError;
    CliOptions options;
    std::string error;  // what is wrong, for kUsageError
};

// Reads the arguments after the program name: options first, then commands with their argument.
// Refuses a dump to a file that exists already, so that nothing runs before the refusal.
CliParse ParseCommandLine(std::span<const std::string_view> args);

// The text of --help.
std::string UsageText();
