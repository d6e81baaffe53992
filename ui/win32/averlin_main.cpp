// The window on the real programmer board, through the EZ-USB general-purpose driver.
#include <windows.h>

#include "board/ezusb/ezusb_channel.h"
#include "ui/win32/run_win32_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    EzusbChannel channel;
    return RunWin32Window(channel, instance, showCommand);
}
