#include "cli/cli_host.h"

CliHost::CliHost(CliOutput& output, bool sleeps) : output_(output), sleeps_(sleeps) {}

void CliHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    output_.Message(caption, text);
}

void CliHost::Pause(int milliseconds) {
    if (sleeps_) {
        pauses_.Pause(milliseconds);
    }
}

void CliHost::WaitMicroseconds(int microseconds) {
    if (sleeps_) {
        pauses_.Wait(microseconds);
    }
}

void CliHost::EndProgram(int status) {
    output_.Flush();
    throw FatalPathEnded{status};
}
