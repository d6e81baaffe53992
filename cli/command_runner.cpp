#include "cli/command_runner.h"

#include <algorithm>
#include <array>
#include <string>

#include "cli/hex_writer.h"
#include "image/hex_format.h"
#include "text/hex_text.h"

namespace {

ExitStatus Dump(MainWindow& window, CliView& view, CliOutput& output, const std::string& file) {
    TargetImage image{};
    std::array<char, 2> digits{};
    for (std::uint32_t block = 0; block < kBlockCount; ++block) {
        view.SetBlockNumberText(Hex2(block, digits));
        window.Command_RdBlk_Click();
        const ExitStatus status = ExitStatusOf(window.LastOutcome());
        if (status != ExitStatus::kSuccess) {
            return status;  // nothing is written from a read that failed
        }
        std::copy(window.Blocks().begin(), window.Blocks().end(),
                  image.begin() + static_cast<std::ptrdiff_t>(block * kBlockSize));
        output.DumpBlock(static_cast<int>(block) + 1);
    }
    std::string error;
    if (!WriteNewFile(file, FormatHexImage(image), error)) {
        output.Note("dump: " + error);
        return ExitStatus::kUsageError;
    }
    return ExitStatus::kSuccess;
}

ExitStatus Run(MainWindow& window, CliView& view, CliOutput& output, const CliCommand& command) {
    switch (command.kind) {
        case CliCommandKind::kId:
            window.Command_GetID_Click();
            break;
        case CliCommandKind::kErase:
            window.Command_Erase_Click();
            break;
        case CliCommandKind::kProg:
            view.SelectFile(command.argument);
            window.File1_Click();
            window.Command_Program_Click();
            break;
        case CliCommandKind::kVerify:
            view.SelectFile(command.argument);
            window.File1_Click();
            window.Command_Verify_Click();
            break;
        case CliCommandKind::kRead:
            view.SetBlockNumberText(command.argument);
            window.Command_RdBlk_Click();
            break;
        case CliCommandKind::kDump:
            return Dump(window, view, output, command.argument);
    }
    return ExitStatusOf(window.LastOutcome());
}

}  // namespace

ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const std::vector<CliCommand>& commands) {
    for (const CliCommand& command : commands) {
        output.BeginCommand(command.kind);
        const ExitStatus status = Run(window, view, output, command);
        output.EndCommand();
        if (status != ExitStatus::kSuccess) {
            return status;
        }
    }
    return ExitStatus::kSuccess;
}
