#include "cli/command_runner.h"

#include <algorithm>
#include <array>
#include <string>

#include "cli/new_file.h"
#include "cli/utf8_path.h"
#include "image/hex_format.h"
#include "text/hex_text.h"

namespace {

ExitStatus Dump(MainWindow& window, CliView& view, CliOutput& output, const CliCommand& dump) {
    TargetImage image{};
    std::array<char, 2> digits{};
    ExitStatus status = ExitStatus::kSuccess;
    output.BlocksBegin();
    for (std::uint32_t block = 0; block < kBlockCount; ++block) {
        view.SetBlockNumberText(Hex2(block, digits));
        (window.*dump.command->handler)();
        status = ExitStatusOf(window.LastOutcome());
        if (status != ExitStatus::kSuccess) {
            break;  // nothing is written from a read that failed
        }
        std::copy(window.Blocks().begin(), window.Blocks().end(),
                  image.begin() + static_cast<std::ptrdiff_t>(block * kBlockSize));
        output.DumpBlock(static_cast<int>(block) + 1);
    }
    output.BlocksEnd();
    if (status != ExitStatus::kSuccess) {
        return status;
    }
    std::string error;
    if (!WriteNewFile(PathFromUtf8(dump.argument), FormatHexImage(image), error)) {
        output.Note("dump: " + error);
        return ExitStatus::kUsageError;
    }
    return ExitStatus::kSuccess;
}

ExitStatus Run(MainWindow& window, CliView& view, CliOutput& output, const CliCommand& command) {
    const CommandRow& row = *command.command;
    if (row.id == CommandId::Dump) {
        return Dump(window, view, output, command);
    }
    switch (row.argument) {
        case CommandArgument::None:
            break;
        case CommandArgument::File:
            view.SelectFile(PathFromUtf8(command.argument));
            (window.*Command(CommandId::SelectFile).handler)();
            break;
        case CommandArgument::Block:
            view.SetBlockNumberText(command.argument);
            break;
    }
    (window.*row.handler)();
    return ExitStatusOf(window.LastOutcome());
}

}  // namespace

ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const std::vector<CliCommand>& commands) {
    for (const CliCommand& command : commands) {
        output.BeginCommand(*command.command);
        const ExitStatus status = Run(window, view, output, command);
        output.EndCommand();
        if (status != ExitStatus::kSuccess) {
            return status;
        }
    }
    return ExitStatus::kSuccess;
}
