// The window on the virtual programmer board, with a chip of fixed silicon ID and erased flash;
// with --firmware the board runs Averlin's own firmware on a model of the FX2 (Fx2Board).
#include <windows.h>

#include <memory>

#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "ui/virtual_board_caption.h"
#include "ui/win32/run_win32_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    const WindowArguments read = ReadWin32WindowArguments(kAverlinSimProgram);
    if (read.answer) {
        return read.answer->status;
    }
    const std::unique_ptr<VirtualBoard> board = MakeVirtualBoard(read.firmware);
    SimChannel channel(*board);
    return RunWin32Window(channel, instance, showCommand, kVirtualBoardCaptionSuffix,
                          ShortWaits::kSkip);
}
