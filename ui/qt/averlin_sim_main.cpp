// The window on the virtual programmer board, with a chip of fixed silicon ID and erased flash;
// with --firmware the board runs Averlin's own firmware on a model of the FX2 (Fx2Board).
#include <memory>

#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "ui/qt/run_qt_window.h"
#include "ui/virtual_board_caption.h"

int main(int argc, char** argv) {
    const WindowArguments read = ReadQtWindowArguments(kAverlinSimProgram, argc, argv);
    if (read.answer) {
        return read.answer->status;
    }
    const std::unique_ptr<VirtualBoard> board = MakeVirtualBoard(read.firmware);
    SimChannel channel(*board);
    return RunQtWindow(argc, argv, channel, kVirtualBoardCaptionSuffix, ShortWaits::kSkip);
}
