#pragma once

#include <windows.h>

#include <string_view>

#include "platform/host.h"

// The Host on Windows: MessageBoxW, Sleep, ExitProcess.
class Win32Host : public Host {
public:
    // A system-modal box (MB_OK | MB_SYSTEMMODAL) owned by the window set with SetOwner, or by
    // none before; the texts are converted from UTF-8. Blocks until the user presses OK.
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    // Sleep: the thread, and so the window, takes no input meanwhile.
    void Pause(int milliseconds) override;
    // ExitProcess(status): nothing after it runs, the window's close handling included.
    [[noreturn]] void EndProgram(int status) override;

    // The window that owns every later box, so that it takes no input while one is open.
    void SetOwner(HWND owner) { owner_ = owner; }

private:
    HWND owner_ = nullptr;
};
