#include "cli/output/cli_host.h"

namespace {

constexpr std::uint64_t kNsPerMicrosecond = 1000;
constexpr std::uint64_t kNsPerMillisecond = 1'000'000;

std::uint64_t Ns(int count, std::uint64_t unit) {
    return count > 0 ? static_cast<std::uint64_t>(count) * unit : 0;
}

}  // namespace

CliHost::CliHost(CliOutput& output, bool sleeps, BoardClock* clock, const std::atomic<int>* stop)
    : output_(output), sleeps_(sleeps), clock_(clock), stop_(stop) {}

void CliHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    if (stop_ != nullptr && stop_->load() != 0) {
        return;
    }
    output_.Message(caption, text);
}

void CliHost::Pause(int milliseconds) {
    if (clock_ != nullptr) {
        clock_->HostPause(Ns(milliseconds, kNsPerMillisecond));
    } else if (sleeps_) {
        pauses_.Pause(milliseconds);
    }
}

void CliHost::WaitMicroseconds(int microseconds) {
    if (clock_ != nullptr) {
        clock_->HostWait(Ns(microseconds, kNsPerMicrosecond));
    } else if (sleeps_) {
        pauses_.Wait(microseconds);
    }
}

void CliHost::EndProgram(int status) {
    output_.Flush();
    throw FatalPathEnded{status};
}
