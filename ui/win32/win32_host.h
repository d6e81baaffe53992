#pragma once

#include <windows.h>

#include <string_view>

#include "platform/host.h"
#include "platform/precise_pauses.h"

// The Host on Windows: MessageBoxW, Sleep with the timer resolution at 1 ms, ExitProcess.
class Win32Host : public Host {
public:
    explicit Win32Host(ShortWaits shortWaits = ShortWaits::kSleep);

    // A system-modal box (MB_OK | MB_SYSTEMMODAL) owned by the window set with SetOwner while
    // that window is shown, or by none; the texts are converted from UTF-8. Blocks until the
    // user presses OK.
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    // Sleep: the thread, and so the window, takes no input meanwhile. The host raises the timer
    // resolution to 1 ms for the program's life, so that a pause lasts what it says (with the
    // default tick of 15.6 ms a 20 ms Sleep lasts up to 31 ms).
    void Pause(int milliseconds) override;
    // The same, to the microsecond on the performance counter; nothing when the short waits are
    // skipped.
    void WaitMicroseconds(int microseconds) override;
    // ExitProcess(status): nothing after it runs, the window's close handling included.
    [[noreturn]] void EndProgram(int status) override;

    // The window that owns every later box shown while it is visible, so that it takes no input
    // while one is open. A hidden window owns none: the box would have no taskbar button.
    void SetOwner(HWND owner) { owner_ = owner; }

private:
    HWND owner_ = nullptr;
    const ShortWaits shortWaits_;
    PrecisePauses pauses_;
};
