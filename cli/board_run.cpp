#include "cli/board_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "board/real/real_board.h"
#include "cli/boards/board_choice.h"
#include "cli/boards/board_lines.h"
#include "cli/output/upload_progress.h"
#include "cli/output/utf8_path.h"
#include "cli/session/cli_session.h"
#include "cli/session/preflight.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"

namespace {

// One board's channel, made in the thread that runs on it and owned by that run alone.
struct Board {
    std::unique_ptr<VirtualBoard> virtualBoard;
    std::unique_ptr<SimChannel> simChannel;
    std::unique_ptr<UploadProgressStream> uploadProgress;  // outlives the real board
    std::unique_ptr<RealBoard> realBoard;
    DriverChannel* channel = nullptr;
    BoardClock* clock = nullptr;
};

// The number n of the virtual board sim-n; 1 for the one board of a run without keys.
std::uint32_t VirtualBoardNumber(const CliOptions& options, const std::string& key) {
    for (std::uint32_t n = 1; n <= options.boards.simBoards; ++n) {
        if (VirtualBoardKey(n) == key) {
            return n;
        }
    }
    return 1;
}

// `options` are the board's own (OptionsOfBoard).
Board MakeBoard(const CliOptions& options, const std::string& place, std::FILE* err) {
    Board board;
    if (options.sim) {
        board.virtualBoard = MakeVirtualBoard(options.simFirmware, options.simSettings);
        board.simChannel = std::make_unique<SimChannel>(*board.virtualBoard);
        board.channel = board.simChannel.get();
        if (options.simSettings.clock.on) {
            board.clock = &board.virtualBoard->Clock();
        }
    } else {
        board.uploadProgress = std::make_unique<UploadProgressStream>(err, options.quiet);
        board.realBoard = std::make_unique<RealBoard>(place);
        board.realBoard->SetUploadObserver(&board.uploadProgress->Progress());
        board.channel = &board.realBoard->Channel();
    }
    return board;
}

// The options of the run on the board of `key`: that board's virtual settings, and {key} in the
// names of the trace and of dump's files replaced by the key.
CliOptions OptionsOfBoard(const CliOptions& options, const std::string& key) {
    CliOptions own = options;
    const std::size_t n = VirtualBoardNumber(options, key);
    if (options.sim && n <= options.boards.simBoardSettings.size()) {
        own.simSettings = options.boards.simBoardSettings[n - 1];
    }
    own.traceFile = WithBoardKey(options.traceFile, key);
    for (CliCommand& command : own.commands) {
        if (command.command->id == CommandId::Dump) {
            command.argument = WithBoardKey(command.argument, key);
        }
    }
    return own;
}

// Why the runs on several boards cannot go ahead: a file every board would write.
std::optional<std::string> SharedFile(const CliOptions& options) {
    const auto keyed = [](const std::string& name) {
        return name.find(kKeyPlaceholder) != std::string::npos;
    };
    if (!options.traceFile.empty() && !keyed(options.traceFile)) {
        return "--trace " + options.traceFile + ": with several boards the name needs {key}, " +
               "so that each board has its own trace";
    }
    for (const CliCommand& command : options.commands) {
        if (command.command->id == CommandId::Dump && !keyed(command.argument)) {
            return "dump " + command.argument + ": with several boards the name needs {key}, " +
                   "so that each board has its own file";
        }
    }
    return std::nullopt;
}

// A file that only the key made: refused as the parse refuses a dump onto an existing file.
std::optional<std::string> ExistingDump(const CliOptions& own) {
    for (const CliCommand& command : own.commands) {
        std::error_code error;
        if (command.command->id == CommandId::Dump &&
            (std::filesystem::exists(PathFromUtf8(command.argument), error) || error)) {
            return "dump: " + command.argument + " exists already; it is not overwritten";
        }
    }
    return std::nullopt;
}

// The run on one board, from the opening of its trace to the end of its session. `where` is the
// board as the search found it (its port path is the real board's place, RealBoard; empty for the
// first one found, and unused on the virtual board), or blank when none was found.
ExitStatus RunOneBoard(const CliOptions& own, const BoardListing& where, const RunStreams& streams,
                       const std::atomic<int>* stop) {
    const std::string& place = where.portPath;
    SessionStreams session;
    session.out = streams.out;
    session.err = streams.err;
    session.outIsTerminal = streams.outIsTerminal;
    session.log = streams.log;
    session.logName = own.logFile;
    session.boardKey = where.key;
    session.boardSerial = where.serial;
    std::ofstream traceFile;
    if (!own.traceFile.empty()) {
        traceFile.open(PathFromUtf8(own.traceFile), std::ios::out | std::ios::trunc);
        if (!traceFile) {
            std::fprintf(streams.err, "averlin-cli: cannot write the trace file %s\n",
                         own.traceFile.c_str());
            return ExitStatus::kUsageError;
        }
        session.trace = &traceFile;
        session.traceName = own.traceFile;
    }
    Board board = MakeBoard(own, place, streams.err);
    std::function<std::string()> openFailureReport;
    if (board.realBoard) {
        openFailureReport = [&board] { return board.realBoard->OpenFailureReport(); };
    }
    return RunSession(own, *board.channel, session, openFailureReport, board.clock, stop);
}

struct BoardResult {
    ExitStatus status = ExitStatus::kSuccess;
    double seconds = 0;
};

void PrintResults(std::FILE* out, const std::vector<std::string>& keys,
                  const std::vector<BoardResult>& results) {
    int keyWidth = 5;  // "board"
    for (const std::string& key : keys) {
        keyWidth = std::max(keyWidth, static_cast<int>(key.size()));
    }
    std::fprintf(out, "%-*s  %-17s  %7s  %s\n", keyWidth, "board", "result", "seconds",
                 "exit status");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view result = ExitStatusText(results[i].status);
        std::fprintf(out, "%-*s  %-17.*s  %7.2f  %d\n", keyWidth, keys[i].c_str(),
                     static_cast<int>(result.size()), result.data(), results[i].seconds,
                     static_cast<int>(results[i].status));
    }
    std::fflush(out);
}

// Every board in its own thread; each one's lines go through its own BoardLines.
ExitStatus RunEveryBoard(const std::vector<CliOptions>& own, const std::vector<std::string>& keys,
                         const std::vector<BoardListing>& places, const RunStreams& streams,
                         const std::atomic<int>* stop) {
    std::vector<BoardResult> results(keys.size());
    std::vector<std::unique_ptr<BoardLines>> outs;
    std::vector<std::unique_ptr<BoardLines>> errs;
    std::vector<std::thread> runs;
    // Every board waits here until the last thread has been made: a board that ran at once could
    // take the core of the thread that starts the others, and a board woken here is placed
    // afresh, on an idle core where there is one.
    std::latch gate(1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        outs.push_back(std::make_unique<BoardLines>(streams.out, keys[i]));
        errs.push_back(std::make_unique<BoardLines>(streams.err, keys[i]));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (outs[i]->Failed() || errs[i]->Failed()) {
            results[i].status = ExitStatus::kOutputError;
            continue;
        }
        runs.emplace_back([&, i] {
            gate.wait();
            const auto start = std::chrono::steady_clock::now();
            const RunStreams board{outs[i]->Writer(), errs[i]->Writer(), false, streams.log};
            results[i].status = RunOneBoard(own[i], places[i], board, stop);
            outs[i]->Close();
            errs[i]->Close();
            results[i].seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    // The boards first: the last one starts after the boards' threads alone, not after the 16
    // threads of 8 boards' lines as well. Their first lines wait in the pipes meanwhile.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        outs[i]->Start();
        errs[i]->Start();
    }
    gate.count_down();
    for (std::thread& run : runs) {
        run.join();
    }
    ExitStatus worst = ExitStatus::kSuccess;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Lines that never reached the program's own streams are an output error of that board.
        if ((outs[i]->Failed() || errs[i]->Failed()) && results[i].status == ExitStatus::kSuccess) {
            results[i].status = ExitStatus::kOutputError;
        }
        worst = std::max(worst, results[i].status);
    }
    PrintResults(streams.out, keys, results);
    return worst;
}

}  // namespace

std::vector<BoardListing> PresentBoards(const CliOptions& options, std::string& error) {
    if (!options.sim) {
        return ListRealBoards(error);
    }
    std::vector<BoardListing> boards;
    for (std::uint32_t n = 1; n <= options.boards.simBoards; ++n) {
        boards.push_back({VirtualBoardKey(n),
                          {},
                          AVERLIN_USB_VENDOR_ID,
                          AVERLIN_USB_PRODUCT_ID,
                          options.simFirmware ? "Averlin firmware " AVERLIN_VERSION
                                                " on a model of the FX2"
                                              : "the virtual board's own model",
                          "virtual",
                          "high",
                          {}});
    }
    return boards;
}

ExitStatus PrintBoardList(const CliOptions& options, std::FILE* out) {
    std::string error;
    std::vector<BoardListing> boards = PresentBoards(options, error);
    if (!error.empty()) {
        std::fprintf(stderr, "averlin-cli: the boards cannot be listed: %s\n", error.c_str());
        return ExitStatus::kBoardFailure;
    }
    // A virtual board that is not plugged in is not on the bus.
    std::erase_if(boards, [&options](const BoardListing& board) {
        const std::uint32_t n = VirtualBoardNumber(options, board.key);
        return options.sim && n <= options.boards.simBoardSettings.size() &&
               !options.boards.simBoardSettings[n - 1].boardPresent;
    });
    if (boards.empty()) {
        std::fputs("averlin-cli: no programmer board found\n", stderr);
    }
    if (options.listJson) {
        std::fputs(ListingJson(boards).c_str(), out);
    } else {
        for (const BoardListing& board : boards) {
            std::fprintf(out, "%s\n", ListingLine(board).c_str());
        }
    }
    return std::fflush(out) == 0 && std::ferror(out) == 0 ? ExitStatus::kSuccess
                                                          : ExitStatus::kOutputError;
}

ExitStatus RunOnBoards(const CliOptions& options, const std::vector<std::string>& chosen,
                       const std::vector<BoardListing>& present, const RunStreams& streams,
                       const std::atomic<int>* stop) {
    // No board found: one run without a key, whose open says what is missing.
    const std::vector<std::string> keys = chosen.empty() ? std::vector<std::string>{""} : chosen;
    std::vector<BoardListing> places;
    for (const std::string& key : keys) {
        const auto board = std::find_if(present.begin(), present.end(),
                                        [&key](const BoardListing& b) { return b.key == key; });
        places.push_back(board != present.end() ? *board : BoardListing{});
    }
    const bool several = options.boards.all && !chosen.empty();
    if (several && keys.size() > 1) {
        if (const std::optional<std::string> shared = SharedFile(options)) {
            std::fprintf(streams.err, "averlin-cli: %s\n", shared->c_str());
            return ExitStatus::kUsageError;
        }
    }
    std::vector<CliOptions> own;
    for (const std::string& key : keys) {
        own.push_back(OptionsOfBoard(options, key));
        std::optional<std::string> existing = ExistingDump(own.back());
        // Every board runs the same HEX files: the first board's checks read them and say their
        // notes; the others check only their own files, since every board waits for these.
        const bool first = own.size() == 1;
        const Preflight preflight = existing ? Preflight{ExitStatus::kUsageError, *existing, {}}
                                    : first  ? CheckBeforeBoard(own.back())
                                             : CheckBoardFiles(own.back());
        if (preflight.status != ExitStatus::kSuccess) {
            std::fprintf(streams.err, "averlin-cli: %s\n", preflight.message.c_str());
            return preflight.status;
        }
        if (first) {
            for (const std::string& note : preflight.notes) {
                std::fprintf(streams.err, "averlin-cli: %s\n", note.c_str());
            }
        }
    }
    RunStreams logged = streams;
    std::unique_ptr<ProductionLog> log;
    if (!options.logFile.empty()) {
        std::string error;
        log = ProductionLog::Open(PathFromUtf8(options.logFile), error);
        if (!log) {
            std::fprintf(streams.err, "averlin-cli: --log %s: %s\n", options.logFile.c_str(),
                         error.c_str());
            return ExitStatus::kUsageError;
        }
        logged.log = log.get();
    }
    if (!several) {
        return RunOneBoard(own.front(), places.front(), logged, stop);
    }
    return RunEveryBoard(own, keys, places, logged, stop);
}
