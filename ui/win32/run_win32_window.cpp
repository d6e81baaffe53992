#include "ui/win32/run_win32_window.h"

#include "ui/win32/win32_host.h"
#include "ui/win32/win32_main_window.h"

int RunWin32Window(DriverChannel& channel, HINSTANCE instance, int showCommand) {
    // A drive without a medium makes the lists report it, not a system box about the drive.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    Win32Host host;
    Win32MainWindow window(channel, host);
    if (!window.Create(instance)) {
        return 1;
    }
    // The start-up boxes have no owner: the window is not shown yet.
    window.Load();
    host.SetOwner(window.Handle());
    window.Show(showCommand);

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
