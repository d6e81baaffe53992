#include "cli/session/cli_session.h"

#include <chrono>
#include <memory>
#include <vector>

#include "board/issp_clock.h"
#include "board/stopping_channel.h"
#include "board/tracing_channel.h"
#include "cli/output/cli_host.h"
#include "cli/output/cli_output.h"
#include "cli/output/cli_panel.h"
#include "cli/output/cli_view.h"
#include "cli/output/stop_signals.h"
#include "cli/session/command_runner.h"
#include "issp/fast_block_operations.h"
#include "platform/user_language.h"
#include "ui/main_window.h"

namespace {

CliOutput::Mode OutputMode(const CliOptions& options, bool outIsTerminal) {
    if (options.quiet) {
        return CliOutput::Mode::kQuiet;
    }
    return outIsTerminal ? CliOutput::Mode::kProgress : CliOutput::Mode::kLines;
}

// The first failure decides the status; an output error only replaces success.
ExitStatus WithOutputError(ExitStatus status) {
    return status == ExitStatus::kSuccess ? ExitStatus::kOutputError : status;
}

// The session's lines of the log: its commands', the last one ending with the session's status;
// one for the first command when the board could not be opened. False when one was not written.
bool WriteLog(const CliOptions& options, const SessionStreams& streams,
              std::vector<LogEntry>& entries, std::chrono::system_clock::time_point start,
              ExitStatus status) {
    if (entries.empty() && !options.commands.empty()) {
        LogEntry opening;
        opening.start = start;
        opening.command = options.commands.front().command->cliName;
        if (options.commands.front().command->argument != CommandArgument::Block) {
            opening.file = options.commands.front().argument;
        }
        entries.push_back(opening);
    }
    if (!entries.empty()) {
        entries.back().exitStatus = static_cast<int>(status);
        entries.back().result = ExitStatusText(status);
    }
    bool written = true;
    for (LogEntry& entry : entries) {
        entry.board = streams.boardKey;
        entry.serial = streams.boardSerial;
        written = streams.log->Append(entry) && written;
    }
    return written;
}

}  // namespace

std::string NoFastModeLine(std::int32_t version) {
    const std::string what = version == 0 ? std::string("has no fast mode")
                                          : "has fast mode version " + std::to_string(version) +
                                                ", not " + std::to_string(kFastModeVersion);
    return "--fast: the board's firmware " + what + "; the commands run without it";
}

std::string StoppedNote(std::string_view cause) {
    return "stopped by " + std::string(cause) +
           " at a transfer boundary: the board was switched off and closed; the chip may be "
           "partly programmed or erased";
}

std::string LateStopNote(std::string_view cause) {
    return std::string(cause) +
           " came after the run's last transfer: every command had ended; the board was closed";
}

ExitStatus RunSession(const CliOptions& options, DriverChannel& boardChannel,
                      const SessionStreams& streams,
                      const std::function<std::string()>& openFailureReport, BoardClock* clock,
                      const std::atomic<int>* stop) {
    DriverChannel* channel = &boardChannel;
    std::unique_ptr<TracingChannel> tracing;
    if (streams.trace != nullptr) {
        tracing = std::make_unique<TracingChannel>(*channel, *streams.trace);
        channel = tracing.get();
    }
    // Outermost, so that a refused transfer never reaches the trace: it was never sent.
    std::unique_ptr<StoppingChannel> stopping;
    if (stop != nullptr) {
        stopping = std::make_unique<StoppingChannel>(*channel, *stop);
        channel = stopping.get();
    }

    CliOutput output(streams.out, streams.err, OutputMode(options, streams.outIsTerminal),
                     !UserReadsJapanese());
    CliHost host(output, /*sleeps=*/!options.sim, clock, stop);
    CliView view;
    CliPanel panel(output);
    MainWindow window(*channel, host, view, panel);
    window.SetBlockProgress(&output);
    const auto blocks = static_cast<std::uint32_t>(options.flashBytes / kBlockSize);
    window.SetBlockCount(blocks);
    output.SetBlockCount(blocks);
    window.SetKeptBlocks(options.keptBlocks);
    if (options.isspClockKhz != 0) {
        // The option's parse took only a rate the waveforms can give.
        window.SetIsspWaveforms(IsspWaveformsForKhz(options.isspClockKhz).value());
    }

    ExitStatus status = ExitStatus::kSuccess;
    bool loaded = false;
    std::vector<LogEntry> entries;
    const auto sessionStart = std::chrono::system_clock::now();
    try {
        window.Load();
        loaded = true;
        if (options.fast) {
            if (const std::int32_t version = window.UseFastBlocks(); version != kFastModeVersion) {
                output.Note(NoFastModeLine(version));
            }
        }
        status = RunCommands(window, view, output, options, clock,
                             streams.log != nullptr ? &entries : nullptr);
        // The run is over: the board is closed as the window's close box does, without EXIT,
        // whose end of the program would be the fatal path here.
        window.Unload();
    } catch (const FatalPathEnded& ended) {
        // The board command has shown its message and closed the board.
        if (!loaded && openFailureReport) {
            const std::string report = openFailureReport();
            if (!report.empty()) {
                output.Note(report);
            }
        }
        status = static_cast<ExitStatus>(ended.status);
    }

    if (stop != nullptr && stop->load() != 0) {
        if (stopping->Refused() > 0) {
            output.Note(StoppedNote(StopName(stop->load())));
            status = static_cast<ExitStatus>(stop->load());
        } else {
            // Every transfer of the run had been made: nothing was cut short, and the commands'
            // own results stand.
            output.Note(LateStopNote(StopName(stop->load())));
        }
    }
    if (streams.log != nullptr && !WriteLog(options, streams, entries, sessionStart, status)) {
        output.Note("the log file " + streams.logName + " could not be written whole");
        status = WithOutputError(status);
    }
    if (streams.trace != nullptr && !streams.trace->flush()) {
        output.Note("the trace file " + streams.traceName +
                    " could not be written whole; it is incomplete");
        status = WithOutputError(status);
    }
    output.Flush();
    if (std::ferror(streams.out) != 0) {
        std::fputs("averlin-cli: standard output could not be written whole\n", streams.err);
        status = WithOutputError(status);
    }
    return status;
}
