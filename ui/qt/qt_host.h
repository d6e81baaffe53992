#pragma once

#include <string_view>

#include "platform/host.h"
#include "platform/precise_pauses.h"

// The Host of the Qt shell. Needs a QApplication; works before any window exists.
class QtHost : public Host {
public:
    explicit QtHost(ShortWaits shortWaits = ShortWaits::kSleep);

    // A box without icon and with an OK button only, modal to the whole application and kept
    // above every other window (the nearest Qt has to a system-modal box).
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    // Sleeps on the calling (user-interface) thread; no event is handled meanwhile.
    void Pause(int milliseconds) override;
    // The same, to the microsecond; nothing when the short waits are skipped.
    void WaitMicroseconds(int microseconds) override;
    // Flushes the standard streams and ends the process with the status; no window handling runs.
    [[noreturn]] void EndProgram(int status) override;

private:
    const ShortWaits shortWaits_;
    PrecisePauses pauses_;
};
