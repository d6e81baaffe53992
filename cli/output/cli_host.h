#pragma once

#include <atomic>
#include <string_view>

#include "cli/output/cli_output.h"
#include "platform/host.h"
#include "platform/precise_pauses.h"
#include "sim/engine/board_clock.h"

// Thrown by CliHost::EndProgram and caught by the session that runs the commands, so that the
// fatal path ends the run, not the process. It is the one exception the product throws: the
// window's commands end the program only from inside a board command, and unwinding them leaves
// nothing half-done (the tests' recording host unwinds them the same way).
struct FatalPathEnded {
    int status;  // what the program would have ended with
};

// The platform as averlin-cli gives it: message boxes go to the output (standard error), pauses
// and short waits sleep unless the board keeps no time of its own, and the end of the program
// ends the session with the status the window's commands give it (2: they end the program only
// when the board failed).
class CliHost : public Host {
public:
    // sleeps = false: pauses and waits return at once (the virtual board keeps no time of its
    // own); with `clock` (a clocked virtual board) they are reported to the board's clock.
    // Once `stop` (when given) is nonzero, message boxes are not shown: they tell of transfers
    // that the stop refused, and the session says why the run ended instead.
    CliHost(CliOutput& output, bool sleeps, BoardClock* clock = nullptr,
            const std::atomic<int>* stop = nullptr);

    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void Pause(int milliseconds) override;
    void WaitMicroseconds(int microseconds) override;
    // Flushes the output and throws FatalPathEnded with the status.
    [[noreturn]] void EndProgram(int status) override;

private:
    CliOutput& output_;
    bool sleeps_;
    BoardClock* clock_;
    PrecisePauses pauses_;
    const std::atomic<int>* stop_;
};
