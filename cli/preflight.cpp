#include "cli/preflight.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "image/hex_check.h"

namespace fs = std::filesystem;

namespace {

bool IsInput(CliCommandKind kind) {
    return kind == CliCommandKind::kProg || kind == CliCommandKind::kVerify;
}

std::string_view CommandName(CliCommandKind kind) {
    switch (kind) {
        case CliCommandKind::kProg:
            return "prog";
        case CliCommandKind::kVerify:
            return "verify";
        case CliCommandKind::kDump:
            return "dump";
        default:
            return "";
    }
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
    const fs::path trace(options.traceFile);
    if (!options.simFlashFile.empty() && SameFile(trace, options.simFlashFile)) {
        return Refuse(ExitStatus::kUsageError, "--trace " + options.traceFile +
                                                   " is the --sim-flash file; it is not "
                                                   "overwritten");
    }
    for (const CliCommand& command : options.commands) {
        if ((IsInput(command.kind) || command.kind == CliCommandKind::kDump) &&
            SameFile(trace, command.argument)) {
            return Refuse(ExitStatus::kUsageError,
                          "--trace " + options.traceFile + " is the file of " +
                              std::string(CommandName(command.kind)) + "; it is not overwritten");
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
        if (!IsInput(command.kind)) {
            continue;
        }
        const HexCheck check = CheckInput(command.argument, options.lenient);
        if (!check.Accepted()) {
            std::string message = std::string(CommandName(command.kind)) + ": " + command.argument +
                                  ": " + DescribeHexCheck(check) +
                                  "\nNothing was sent to the board.";
            if (!options.lenient) {
                message += " (--lenient reads the records as the window does.)";
            }
            return Refuse(ExitStatus::kFileNotAccepted, std::move(message));
        }
    }
    return {};
}

}  // namespace

Preflight CheckBeforeBoard(const CliOptions& options) {
    for (const auto check : {CheckTrace, CheckHexFiles}) {
        Preflight result = check(options);
        if (result.status != ExitStatus::kSuccess) {
            return result;
        }
    }
    return {};
}
