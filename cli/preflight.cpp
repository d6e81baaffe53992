#include "cli/preflight.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/new_file.h"
#include "cli/utf8_path.h"
#include "image/hex_check.h"

namespace fs = std::filesystem;

namespace {

// prog and verify: the commands that load a HEX file.
bool IsInput(const CliCommand& command) {
    return command.command->id == CommandId::Program || command.command->id == CommandId::Verify;
}

bool IsDump(const CliCommand& command) {
    return command.command->id == CommandId::Dump;
}

std::string Name(const CliCommand& command) {
    return std::string(command.command->cliName);
}

// Whether the trace would be written onto `file`: an existing file by its identity (hard links
// and other names included), a file still to be made by its path.
bool SameFile(const fs::path& trace, const fs::path& file) {
    std::error_code error;
    if (fs::exists(trace, error) && fs::exists(file, error)) {
        return fs::equivalent(trace, file, error);
    }
    const fs::path a = fs::weakly_canonical(fs::absolute(trace, error), error);
    const fs::path b = fs::weakly_canonical(fs::absolute(file, error), error);
    return !error && a == b;
}

Preflight Refuse(ExitStatus status, std::string message) {
    return {status, std::move(message)};
}

Preflight CheckTrace(const CliOptions& options) {
    if (options.traceFile.empty()) {
        return {};
    }
    const fs::path trace = PathFromUtf8(options.traceFile);
    if (!options.simFlashFile.empty() && SameFile(trace, options.simFlashFile)) {
        return Refuse(ExitStatus::kUsageError, "--trace " + options.traceFile +
                                                   " is the --sim-flash file; it is not "
                                                   "overwritten");
    }
    for (const CliCommand& command : options.commands) {
        if ((IsInput(command) || IsDump(command)) &&
            SameFile(trace, PathFromUtf8(command.argument))) {
            return Refuse(ExitStatus::kUsageError, "--trace " + options.traceFile +
                                                       " is the file of " + Name(command) +
                                                       "; it is not overwritten");
        }
    }
    return {};
}

// --lenient leaves the file to the loader, as in the window, but a FIFO, device or socket is never
// read: the loader would wait on it or never reach its end.
HexCheck CheckInput(const fs::path& file, bool lenient) {
    if (!lenient) {
        return CheckHexFile(file);
    }
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
        return {HexFault::kNotRegularFile};
    }
    return {};
}

Preflight CheckHexFiles(const CliOptions& options) {
    for (const CliCommand& command : options.commands) {
        if (!IsInput(command)) {
            continue;
        }
        const HexCheck check = CheckInput(PathFromUtf8(command.argument), options.lenient);
        if (!check.Accepted()) {
            std::string message = Name(command) + ": " + command.argument + ": " +
                                  DescribeHexCheck(check) + "\nNothing was sent to the board.";
            if (!options.lenient) {
                message += " (--lenient reads the records as the window does.)";
            }
            return Refuse(ExitStatus::kFileNotAccepted, std::move(message));
        }
    }
    return {};
}

Preflight CheckDumpFolders(const CliOptions& options) {
    for (const CliCommand& command : options.commands) {
        std::string error;
        if (IsDump(command) && !CanMakeFileBeside(PathFromUtf8(command.argument), error)) {
            return Refuse(ExitStatus::kUsageError, "dump: no new file can be made there: " + error);
        }
    }
    return {};
}

}  // namespace

Preflight CheckBeforeBoard(const CliOptions& options) {
    for (const auto check : {CheckTrace, CheckDumpFolders, CheckHexFiles}) {
        Preflight result = check(options);
        if (result.status != ExitStatus::kSuccess) {
            return result;
        }
    }
    return {};
}
