// The window on the virtual programmer board, with a chip of fixed silicon ID and erased flash.
#include <windows.h>

#include "sim/sim_channel.h"
#include "sim/virtual_board.h"
#include "ui/virtual_board_caption.h"
#include "ui/win32/run_win32_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    VirtualBoard board;
    SimChannel channel(board);
    return RunWin32Window(channel, instance, showCommand, kVirtualBoardCaptionSuffix);
}
