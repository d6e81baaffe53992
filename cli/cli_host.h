#pragma once

#include <functional>
#include <string_view>

#include "cli/cli_output.h"
#include "platform/host.h"

// The platform as averlin-cli gives it: message boxes go to the output (standard error), pauses
// sleep unless the board keeps no time of its own, and the end of the program comes with the
// status the window's commands give it.
class CliHost : public Host {
public:
    // sleeps = false: pauses return at once (the virtual board runs on its own clock).
    CliHost(CliOutput& output, bool sleeps);

    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void Pause(int milliseconds) override;
    // Runs the before-exit step (hints, flushing the trace), flushes the output, exits with the
    // status.
    [[noreturn]] void EndProgram(int status) override;

    // What must happen before the program ends on the fatal path.
    void SetBeforeExit(std::function<void()> step) { beforeExit_ = std::move(step); }

private:
    CliOutput& output_;
    bool sleeps_;
    std::function<void()> beforeExit_;
};
