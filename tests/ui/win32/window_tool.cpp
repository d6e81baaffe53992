// Drives the running averlin-sim.exe from a script (the screenshot for the documentation):
//   averlin-window-tool wait         waits for the window; prints its frame as WxH+X+Y
//   averlin-window-tool click NAME   clicks the button of that caption and waits for it to finish
//   averlin-window-tool close        closes the window
//   averlin-window-tool ok           presses OK on the program's message box ("Averlin エラー")
// Exits 1 when the window or the button is not there.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/messages.h"
#include "test_text.h"
#include "ui/virtual_board_caption.h"
#include "window_watch.h"

namespace {}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: averlin-window-tool wait | click NAME | close | ok\n", stderr);
        return 2;
    }
    const std::wstring command = argv[1];
    if (command == L"ok") {
        return PressOkOnMessageBox(Utf16(messages::kAppCaption), 0).found ? 0 : 1;
    }
    const HWND window = WaitForWindow(nullptr, Utf16(VirtualBoardCaption()), 0);
    if (window == nullptr) {
        std::fputs("no window\n", stderr);
        return 1;
    }
    if (command == L"wait") {
        RECT frame{};
        GetWindowRect(window, &frame);
        std::printf("%ldx%ld+%ld+%ld\n", frame.right - frame.left, frame.bottom - frame.top,
                    frame.left, frame.top);
        return 0;
    }
    if (command == L"click" && argc == 3) {
        const HWND button = FindWindowExW(window, nullptr, L"Button", argv[2]);
        DWORD_PTR result = 0;
        return button != nullptr &&
                       SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 20000, &result) != 0
                   ? 0
                   : 1;
    }
    if (command == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    std::fputs("unknown command\n", stderr);
    return 2;
}
