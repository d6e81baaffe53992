#include "ui/win32/run_win32_window.h"

#include <string>

#include "ui/win32/wide_text.h"
#include "ui/win32/win32_host.h"
#include "ui/win32/win32_main_window.h"

int RunWin32Window(DriverChannel& channel, HINSTANCE instance, int showCommand,
                   std::string_view captionSuffix, ShortWaits shortWaits,
                   const std::function<void(Win32MainWindow&, Host&)>& beforeLoad) {
    // A drive without a medium makes the lists report it, not a system box about the drive.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // PROG. blocks the window by design; a "Not Responding" ghost would invite the user to end
    // the program in the middle of a write.
    DisableProcessWindowsGhosting();
    Win32Host host(shortWaits);
    Win32MainWindow window(channel, host);
    if (!window.Create(instance)) {
        return 1;
    }
    if (!captionSuffix.empty()) {
        std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(window.Handle())) + 1,
                             L'\0');
        caption.resize(static_cast<std::size_t>(
            GetWindowTextW(window.Handle(), caption.data(), static_cast<int>(caption.size()))));
        caption += WideFromUtf8(captionSuffix);
        SetWindowTextW(window.Handle(), caption.c_str());
    }
    // The boxes of a missing board have no owner, the window being hidden still; those of a
    // firmware upload that failed in the shown window are its own.
    host.SetOwner(window.Handle());
    if (beforeLoad) {
        beforeLoad(window, host);
    }
    window.Load();
    if (IsWindowVisible(window.Handle()) == FALSE) {
        window.Show(showCommand);
    }

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchWindowMessage(window.Handle(), message);
    }
    return static_cast<int>(message.wParam);
}

void DispatchWindowMessage(HWND window, MSG& message) {
    // Tab, the arrow keys and Enter move between the controls as in a dialog.
    if (window == nullptr || IsDialogMessageW(window, &message) == FALSE) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
