#include "cli/command_runner.h"

#include <cstdio>
#include <string>

#include "cli/new_file.h"
#include "cli/utf8_path.h"
#include "image/hex_format.h"

namespace {

ExitStatus Dump(MainWindow& window, CliOutput& output, const CliCommand& dump) {
    (window.*dump.command->handler)();
    const ExitStatus status = ExitStatusOf(window.LastOutcome());
    if (status != ExitStatus::kSuccess) {
        return status;  // nothing is written from a read that failed
    }
    std::string error;
    if (!WriteNewFile(PathFromUtf8(dump.argument), FormatHexImage(window.DumpedImage()), error)) {
        output.Note("dump: " + error);
        return ExitStatus::kUsageError;
    }
    return ExitStatus::kSuccess;
}

ExitStatus Run(MainWindow& window, CliView& view, CliOutput& output, const CliCommand& command) {
    const CommandRow& row = *command.command;
    if (row.id == CommandId::Dump) {
        return Dump(window, output, command);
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

std::string ModelledLine(std::string_view command, const BoardTime& spent) {
    char figures[128];
    std::snprintf(
        figures, sizeof figures, " %.2f s, %llu transfers, %llu polls without the done flag",
        static_cast<double>(spent.nowNs) / 1e9, static_cast<unsigned long long>(spent.transfers),
        static_cast<unsigned long long>(spent.PollMisses()));
    return "modelled: " + std::string(command) + figures;
}

ExitStatus RunCommands(MainWindow& window, CliView& view, CliOutput& output,
                       const std::vector<CliCommand>& commands, const BoardClock* clock) {
    for (const CliCommand& command : commands) {
        const BoardTime before = clock != nullptr ? clock->Time() : BoardTime{};
        output.BeginCommand(*command.command);
        const ExitStatus status = Run(window, view, output, command);
        output.EndCommand();
        if (clock != nullptr) {
            output.ErrorLine(ModelledLine(command.command->cliName, clock->Time().Since(before)));
        }
        if (status != ExitStatus::kSuccess) {
            return status;
        }
    }
    return ExitStatus::kSuccess;
}
