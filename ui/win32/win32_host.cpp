#include "ui/win32/win32_host.h"

#include <string>

#include "ui/win32/wide_text.h"

void Win32Host::ShowMessageBox(std::string_view text, std::string_view caption) {
    const std::wstring wideText = WideFromUtf8(text);
    const std::wstring wideCaption = WideFromUtf8(caption);
    const HWND owner = owner_ != nullptr && IsWindowVisible(owner_) != FALSE ? owner_ : nullptr;
    MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), MB_OK | MB_SYSTEMMODAL);
}

Win32Host::Win32Host(ShortWaits shortWaits) : shortWaits_(shortWaits) {}

void Win32Host::Pause(int milliseconds) {
    pauses_.Pause(milliseconds);
}

void Win32Host::WaitMicroseconds(int microseconds) {
    if (shortWaits_ == ShortWaits::kSleep) {
        pauses_.Wait(microseconds);
    }
}

void Win32Host::EndProgram(int status) {
    ExitProcess(static_cast<UINT>(status));
}
