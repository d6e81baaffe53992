#include "cli/session/preflight.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/output/new_file.h"
#include "cli/output/utf8_path.h"
#include "image/file_sections.h"
#include "image/hex_check.h"
#include "image/hex_loader.h"
#include "text/hex_text.h"

namespace fs = std::filesystem;

namespace {

// prog, verify and checksum with a file: the commands that load a HEX file.
bool IsInput(const CliCommand& command) {
    return command.command->id == CommandId::Program || command.command->id == CommandId::Verify ||
           (command.command->id == CommandId::Checksum && !command.argument.empty());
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
    return {status, std::move(message), {}};
}

// A file the run writes of its own (the trace, the log) must be no file that it reads or makes
// otherwise, nor the other one of the two.
Preflight CheckOwnFile(std::string_view option, const std::string& name,
                       const CliOptions& options) {
    if (name.empty()) {
        return {};
    }
    const fs::path own = PathFromUtf8(name);
    const std::string named = std::string(option) + " " + name;
    if (!options.simFlashFile.empty() && SameFile(own, options.simFlashFile)) {
        return Refuse(ExitStatus::kUsageError, named +
                                                   " is the --sim-flash file; it is not "
                                                   "overwritten");
    }
    for (const CliCommand& command : options.commands) {
        if ((IsInput(command) || IsDump(command)) &&
            SameFile(own, PathFromUtf8(command.argument))) {
            return Refuse(ExitStatus::kUsageError,
                          named + " is the file of " + Name(command) + "; it is not overwritten");
        }
    }
    return {};
}

Preflight CheckTrace(const CliOptions& options) {
    return CheckOwnFile("--trace", options.traceFile, options);
}

Preflight CheckLog(const CliOptions& options) {
    if (!options.traceFile.empty() && !options.logFile.empty() &&
        SameFile(PathFromUtf8(options.logFile), PathFromUtf8(options.traceFile))) {
        return Refuse(ExitStatus::kUsageError,
                      "--log " + options.logFile + " is the --trace file; they cannot share it");
    }
    return CheckOwnFile("--log", options.logFile, options);
}

// What the loader makes of a regular file: whether it loads, and which data bytes it leaves out.
struct LoaderReading {
    bool loads = false;
    HexRecordState records;
};

LoaderReading ReadAsTheLoader(const fs::path& file) {
    LoaderReading reading;
    TargetImage image;
    reading.loads = LoadFileImage(file, image, &reading.records);
    return reading;
}

std::string LeftOutNote(const CliCommand& command, const HexRecordState& records) {
    const bool program = command.command->id == CommandId::Program;
    std::string note = Name(command) + ": " + command.argument + ": " +
                       std::to_string(records.bytesLeftOut) + " data bytes of the file are not " +
                       (program ? "programmed" : "verified");
    if (records.bytesAboveFlash == records.bytesLeftOut) {
        return note + ": they lie at 10000 and above, outside the flash";
    }
    if (records.bytesAboveFlash != 0) {
        note += " (" + std::to_string(records.bytesAboveFlash) +
                " of them lie at 10000 and above, outside the flash)";
    }
    return note;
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

// Whether the loader would take in every data byte of a file the strict check refused, leaving
// out only what lies above the flash, as the strict check does: only then is --lenient a way on.
bool LenientWouldTakeItAll(const HexCheck& check, const fs::path& file) {
    if (check.fault == HexFault::kNotRegularFile || check.fault == HexFault::kTooLarge ||
        check.fault == HexFault::kCannotRead) {
        return false;
    }
    const LoaderReading reading = ReadAsTheLoader(file);
    return reading.loads && reading.records.bytesLeftOut == reading.records.bytesAboveFlash;
}

std::string Checksum4(std::uint16_t sum) {
    std::array<char, 4> digits{};
    return std::string(Hex4(sum, digits));
}

// What the strict check adds to the records' own check: the file's checksum record against the
// sum of the image it loads (the bytes it leaves out as the loader fills them).
std::string ChecksumFault(const fs::path& file, const FileSections& sections,
                          std::size_t partBytes) {
    TargetImage image{};
    if (!sections.checksum || !LoadFileImage(file, image)) {
        return {};
    }
    const std::uint16_t sum = ImageChecksum(std::span<const std::uint8_t>(image).first(partBytes));
    if (sum == *sections.checksum) {
        return {};
    }
    return "its checksum record says " + Checksum4(*sections.checksum) +
           ", but the image it loads sums to " + Checksum4(sum);
}

Preflight CheckHexFiles(const CliOptions& options) {
    std::vector<std::string> notes;
    std::vector<std::string> noted;  // the files whose protection data has its line
    for (const CliCommand& command : options.commands) {
        if (!IsInput(command)) {
            continue;
        }
        const fs::path file = PathFromUtf8(command.argument);
        const HexCheck check = CheckInput(file, options.lenient);
        if (!check.Accepted()) {
            std::string message = Name(command) + ": " + command.argument + ": " +
                                  DescribeHexCheck(check) + "\nNothing was sent to the board.";
            if (!options.lenient && LenientWouldTakeItAll(check, file)) {
                message += " (--lenient reads the records as the window does.)";
            }
            return Refuse(ExitStatus::kFileNotAccepted, std::move(message));
        }
        const std::string named = Name(command) + ": " + command.argument + ": ";
        const FileSections sections = ReadFileSections(file, options.flashBytes);
        std::error_code error;
        if (options.lenient && fs::is_regular_file(file, error)) {
            const LoaderReading reading = ReadAsTheLoader(file);
            if (reading.loads && reading.records.bytesLeftOut != 0) {
                notes.push_back(LeftOutNote(command, reading.records));
            }
            // The image holds them, but the part has no flash there.
            if (reading.loads && sections.bytesPastPart > 0) {
                notes.push_back(
                    named + std::to_string(sections.bytesPastPart) +
                    " data bytes lie past the end of the " +
                    std::to_string(options.flashBytes / 1024) + " KB part: they are not " +
                    (command.command->id == CommandId::Program ? "programmed" : "compared"));
            }
        }
        if (!options.lenient) {
            if (sections.lineOfDataPastPart != 0) {
                return Refuse(ExitStatus::kFileNotAccepted,
                              named + "line " + std::to_string(sections.lineOfDataPastPart) +
                                  ": data beyond the " + std::to_string(options.flashBytes / 1024) +
                                  " KB of flash of the part (--flash-kb)\nNothing was sent to the "
                                  "board.");
            }
            if (std::string fault = ChecksumFault(file, sections, options.flashBytes);
                !fault.empty()) {
                return Refuse(ExitStatus::kFileNotAccepted,
                              named + fault +
                                  "\nNothing was sent to the board. (--lenient skips the "
                                  "comparison.)");
            }
        }
        if (sections.protectionBytes > 0 &&
            std::find(noted.begin(), noted.end(), command.argument) == noted.end()) {
            noted.push_back(command.argument);  // a file read by several commands: one line
            notes.push_back(named + std::to_string(sections.protectionBytes) +
                            " bytes of protection data; Averlin does not write protection, so "
                            "the chip stays readable");
        }
    }
    Preflight result;
    result.notes = std::move(notes);
    return result;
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

Preflight CheckBoardFiles(const CliOptions& options) {
    for (const auto check : {CheckTrace, CheckLog, CheckDumpFolders}) {
        Preflight result = check(options);
        if (result.status != ExitStatus::kSuccess) {
            return result;
        }
    }
    return {};
}

Preflight CheckBeforeBoard(const CliOptions& options) {
    Preflight result = CheckBoardFiles(options);
    return result.status != ExitStatus::kSuccess ? result : CheckHexFiles(options);
}
