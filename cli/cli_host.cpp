#include "cli/cli_host.h"

#include <chrono>
#include <thread>

CliHost::CliHost(CliOutput& output, bool sleeps) : output_(output), sleeps_(sleeps) {}

void CliHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    output_.Message(caption, text);
}

void CliHost::Pause(int milliseconds) {
    if (sleeps_ && milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void CliHost::EndProgram(int status) {
    output_.Flush();
    throw FatalPathEnded{status};
}
