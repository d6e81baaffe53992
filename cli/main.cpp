// averlin-cli: the commands of the Averlin window from a command line, for scripts, production
// lines and debugging. The window's own handlers run unchanged, so the bytes on the wire are
// those of the window program.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define AVERLIN_ISATTY _isatty
#define AVERLIN_FILENO _fileno
#else
#include <unistd.h>
#include <csignal>
#define AVERLIN_ISATTY isatty
#define AVERLIN_FILENO fileno
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board/real/real_board.h"
#include "cli/board_run.h"
#include "cli/boards/board_choice.h"
#include "cli/doctor_run.h"
#include "cli/options/cli_options.h"
#include "cli/output/exit_status.h"
#include "cli/output/stop_signals.h"
#include "cli/output/upload_progress.h"
#include "cli/output/utf8_path.h"

namespace {

int Exit(ExitStatus status) {
    return static_cast<int>(status);
}

int UsageError(const std::string& error) {
    std::fprintf(stderr, "averlin-cli: %s\n(averlin-cli --help lists the commands)\n",
                 error.c_str());
    return Exit(ExitStatus::kUsageError);
}

// `firmware SUB ...` on the real board: the one of --board KEY, or the first found.
ExitStatus RunFirmware(const CliOptions& options) {
    std::string place;
    if (!options.boards.key.empty()) {
        std::string searchError;
        const std::vector<BoardListing> present = ListRealBoards(searchError);
        std::vector<std::string> keys;
        for (const BoardListing& board : present) {
            keys.push_back(board.key);
        }
        const ChosenBoards chosen = ChooseBoards(options.boards, keys);
        if (!chosen.error.empty()) {
            return static_cast<ExitStatus>(UsageError(chosen.error));
        }
        for (const BoardListing& board : present) {
            if (board.key == chosen.keys.front()) {
                place = board.portPath;
            }
        }
    }
    UploadProgressStream progress(stderr, options.quiet);
    RealBoard board(place);
    board.SetUploadObserver(&progress.Progress());
    return RunFirmwareCommand(*options.firmware, board.Firmware(), FirmwareStreams{});
}

// The run, on the arguments after the program's name, as UTF-8.
int Run(const std::vector<std::string>& utf8Args) {
    const std::vector<std::string_view> args(utf8Args.begin(), utf8Args.end());
    const CliParse parse = ParseCommandLine(args);
    switch (parse.action) {
        case CliParse::Action::kHelp:
            std::fputs(UsageText().c_str(), stdout);
            return Exit(ExitStatus::kSuccess);
        case CliParse::Action::kVersion:
            std::puts("averlin-cli " AVERLIN_VERSION);
            return Exit(ExitStatus::kSuccess);
        case CliParse::Action::kUsageError:
            return UsageError(parse.error);
        case CliParse::Action::kList:
            return Exit(PrintBoardList(parse.options, stdout));
        case CliParse::Action::kRun:
            break;
    }
    const CliOptions& options = parse.options;
#ifndef _WIN32
    // A closed pipe on standard output is a write error to report, not the end of a run that
    // may be programming a chip.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::atomic<int>& stop = InstallStopHandlers();

    if (options.firmware) {
        return Exit(RunFirmware(options));
    }
    std::string searchError;  // no board found: the open says what is missing
    const std::vector<BoardListing> present = PresentBoards(options, searchError);
    std::vector<std::string> keys;
    for (const BoardListing& board : present) {
        keys.push_back(board.key);
    }
    const ChosenBoards chosen = ChooseBoards(options.boards, keys);
    if (!chosen.error.empty()) {
        return UsageError(chosen.error);
    }
    if (options.doctor) {
        std::string place;
        for (const BoardListing& board : present) {
            if (!chosen.keys.empty() && board.key == chosen.keys.front()) {
                place = board.portPath;
            }
        }
        const ExitStatus status = RunDoctorCommand(options, place, present, stdout, stderr, &stop);
        StopHandled();
        return Exit(status);
    }
    RunStreams streams;
    streams.outIsTerminal = AVERLIN_ISATTY(AVERLIN_FILENO(stdout)) != 0;
    if (stop.load() != 0) {  // before any board was touched
        std::fprintf(stderr, "averlin-cli: stopped by %s before the board was opened\n",
                     std::string(StopName(stop.load())).c_str());
        return stop.load();
    }
    const ExitStatus status = RunOnBoards(options, chosen.keys, present, streams, &stop);
    StopHandled();
    return Exit(status);
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over as UTF-16, so that a file in C:\プロジェクト\ arrives whole
// whatever the code page; the console shows the UTF-8 that the program writes.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(Utf8FromPath(std::filesystem::path(argv[i])));
    }
    return Run(args);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
