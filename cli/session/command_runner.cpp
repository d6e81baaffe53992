#include "cli/session/command_runner.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "cli/output/cli_host.h"
#include "cli/output/new_file.h"
#include "cli/output/utf8_path.h"
#include "image/file_sections.h"
#include "image/hex_format.h"
#include "text/hex_text.h"

namespace {

// The step of --expect-id in the log.
constexpr std::string_view kExpectIdStep = "expect-id";

// How a command ended, and the line of the program's own that follows its texts.
struct Ran {
    Ran(ExitStatus statusIn = ExitStatus::kSuccess, std::string afterIn = {},
        std::optional<std::uint16_t> fileChecksumIn = std::nullopt)
        : status(statusIn), after(std::move(afterIn)), fileChecksum(fileChecksumIn) {}
    ExitStatus status;
    std::string after;
    std::optional<std::uint16_t> fileChecksum;  // the sum of the file's image, once loaded
};

std::uint16_t PartChecksum(const TargetImage& image, std::size_t partBytes) {
    return ImageChecksum(std::span<const std::uint8_t>(image).first(partBytes));
}

// "checksum: chip 2B2E", with a file ", file 2B2E, same" or ", differs".
std::string ChecksumLine(std::uint16_t chip, const std::uint16_t* file) {
    std::array<char, 4> digits{};
    std::string line = "checksum: chip ";
    line += Hex4(chip, digits);
    if (file != nullptr) {
        line += ", file ";
        line += Hex4(*file, digits);
        line += *file == chip ? ", same" : ", differs";
    }
    return line;
}

// The whole flash read in one target access, for the program's own use: the window's texts of
// it are not shown.
ExitStatus ReadFlashQuietly(MainWindow& window, CliOutput& output) {
    output.Mute(true);
    (window.*Command(CommandId::Checksum).handler)();
    output.Mute(false);
    return ExitStatusOf(window.LastOutcome());
}

Ran Dump(MainWindow& window, CliOutput& output, const CliCommand& dump, std::size_t partBytes) {
    (window.*dump.command->handler)();
    const ExitStatus status = ExitStatusOf(window.LastOutcome());
    if (status != ExitStatus::kSuccess) {
        return {status};  // nothing is written from a read that failed
    }
    std::string error;
    const std::string text = FormatHexImage(window.DumpedImage(), partBytes / kBlockSize);
    if (!WriteNewFile(PathFromUtf8(dump.argument), text, error)) {
        output.Note("dump: " + error);
        return {ExitStatus::kUsageError};
    }
    return {};
}

// The chip's sum, and with a file the file's and whether they agree (status 4 when not). The
// file is loaded first, so that a file the loader refuses costs no read of the chip.
Ran Checksum(MainWindow& window, CliOutput& output, const CliCommand& checksum,
             std::size_t partBytes) {
    TargetImage file{};
    const bool withFile = !checksum.argument.empty();
    if (withFile && !LoadFileImage(PathFromUtf8(checksum.argument), file)) {
        output.Note("checksum: " + checksum.argument +
                    ": the loader does not take it (not a HEX file, or it cannot be read)");
        return {ExitStatus::kFileNotAccepted};
    }
    window.ApplyKeptBlocks(file);  // what PROG. kept of the chip, as VERIFY compares it
    (window.*checksum.command->handler)();
    const ExitStatus status = ExitStatusOf(window.LastOutcome());
    if (status != ExitStatus::kSuccess) {
        return {status};
    }
    const std::uint16_t chip = PartChecksum(window.DumpedImage(), partBytes);
    if (!withFile) {
        return {ExitStatus::kSuccess, ChecksumLine(chip, nullptr)};
    }
    const std::uint16_t fileSum = PartChecksum(file, partBytes);
    return {fileSum == chip ? ExitStatus::kSuccess : ExitStatus::kVerifyMismatch,
            ChecksumLine(chip, &fileSum), fileSum};
}

// VERIFY, then the checksum line. A chip that matched the image has the image's sum; after a
// difference the chip is read whole once more for its own.
Ran Verify(MainWindow& window, CliOutput& output, std::size_t partBytes) {
    (window.*Command(CommandId::Verify).handler)();
    const ExitStatus status = ExitStatusOf(window.LastOutcome());
    const std::uint16_t fileSum = PartChecksum(window.Image(), partBytes);
    const std::optional<std::uint16_t> loaded =
        status == ExitStatus::kFileNotAccepted ? std::nullopt : std::optional(fileSum);
    if (status == ExitStatus::kSuccess) {
        return {status, ChecksumLine(fileSum, &fileSum), loaded};
    }
    if (status != ExitStatus::kVerifyMismatch) {
        return {status, {}, loaded};
    }
    const ExitStatus read = ReadFlashQuietly(window, output);
    if (read != ExitStatus::kSuccess) {
        return {read, {}, loaded};
    }
    return {status, ChecksumLine(PartChecksum(window.DumpedImage(), partBytes), &fileSum), loaded};
}

Ran Run(MainWindow& window, CliView& view, CliOutput& output, const CliCommand& command,
        std::size_t partBytes) {
    const CommandRow& row = *command.command;
    switch (row.argument) {
        case CommandArgument::None:
        case CommandArgument::OptionalFile:
            break;
        case CommandArgument::File:
            if (row.id == CommandId::Dump) {
                return Dump(window, output, command, partBytes);
            }
            view.SelectFile(PathFromUtf8(command.argument));
            (window.*Command(CommandId::SelectFile).handler)();
            break;
        case CommandArgument::Block:
            view.SetBlockNumberText(command.argument);
            break;
    }
    if (row.id == CommandId::Checksum) {
        return Checksum(window, output, command, partBytes);
    }
    if (row.id == CommandId::Verify) {
        return Verify(window, output, partBytes);
    }
    (window.*row.handler)();
    const ExitStatus status = ExitStatusOf(window.LastOutcome());
    if (row.id == CommandId::Program && status != ExitStatus::kFileNotAccepted) {
        return {status, {}, PartChecksum(window.Image(), partBytes)};
    }
    return {status};
}

// Runs one command with its output around it, and notes in `log` (when given) what it did; a
// command that ends on the fatal path is noted on its way out.
Ran RunLogged(MainWindow& window, CliView& view, CliOutput& output, const CliCommand& command,
              std::string_view name, const CliOptions& options, std::vector<LogEntry>* log) {
    LogEntry entry;
    entry.start = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    entry.command = name;
    entry.file = command.argument;
    if (command.command->argument == CommandArgument::Block) {
        entry.file.clear();
    }
    const auto note = [&](ExitStatus status, std::optional<std::uint16_t> fileChecksum) {
        if (log == nullptr) {
            return;
        }
        entry.fileChecksum = fileChecksum;
        entry.chipId = window.SiliconId();
        entry.exitStatus = static_cast<int>(status);
        entry.result = ExitStatusText(status);
        entry.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        log->push_back(entry);
    };
    if (command.command->id == CommandId::Program && options.keptBlocks.any()) {
        output.Note(
            "prog: kept as the chip holds them (read before the erase, programmed with "
            "what they held): blocks " +
            BlockListText(options.keptBlocks));
    }
    output.BeginCommand(*command.command);
    Ran ran;
    try {
        ran = Run(window, view, output, command, options.flashBytes);
    } catch (const FatalPathEnded& ended) {
        note(static_cast<ExitStatus>(ended.status), std::nullopt);
        throw;
    }
    output.EndCommand();
    if (!ran.after.empty()) {
        output.ResultLine(ran.after);
    }
    note(ran.status, ran.fileChecksum);
    return ran;
}

}  // namespace

std::string ModelledLine(std::string_view command, const BoardTime& spent) {
    char figures[128];
    std::snprintf(
        figures, sizeof figures, " %.2f s, %llu transfers, %llu polls without the done flag",
        static_cast<double>(spent.nowNs) / 1e9, static_cast<unsigned long long>(spent.transfers),
        static_cast<unsigned long long>(spent.PollMisses()));
    return "modelled: " + std::string(command) + figures;
}

std::string WrongChipLine(std::uint8_t id, std::uint8_t expected) {
    std::array<char, 2> digits{};
    std::string line = "the chip's ID is ";
    line += Hex2(id, digits);
    line += ", expected ";
    line += Hex2(expected, digits);
    return line;
}

ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const CliOptions& options, const BoardClock* clock,
                       std::vector<LogEntry>* log) {
    if (options.expectId) {
        const CliCommand id{&Command(CommandId::GetId), {}};
        const Ran ran = RunLogged(window, view, output, id, kExpectIdStep, options, log);
        if (ran.status != ExitStatus::kSuccess) {
            return ran.status;
        }
        if (window.SiliconId() != options.expectId) {
            output.Note(WrongChipLine(window.SiliconId().value_or(0), *options.expectId));
            if (log != nullptr) {
                log->back().exitStatus = static_cast<int>(ExitStatus::kWrongChip);
                log->back().result = ExitStatusText(ExitStatus::kWrongChip);
            }
            return ExitStatus::kWrongChip;
        }
    }
    for (const CliCommand& command : options.commands) {
        const BoardTime before = clock != nullptr ? clock->Time() : BoardTime{};
        const Ran ran =
            RunLogged(window, view, output, command, command.command->cliName, options, log);
        if (clock != nullptr) {
            output.ErrorLine(ModelledLine(command.command->cliName, clock->Time().Since(before)));
        }
        if (ran.status != ExitStatus::kSuccess) {
            return ran.status;
        }
    }
    return ExitStatus::kSuccess;
}
