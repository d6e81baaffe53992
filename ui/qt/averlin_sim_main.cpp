// The window on the virtual programmer board, with a chip of fixed silicon ID and erased flash;
// with --firmware the board runs Averlin's own firmware on a model of the FX2 (Fx2Board).
#include <memory>
#include <string_view>

#include "sim/fx2_board.h"
#include "sim/sim_channel.h"
#include "ui/qt/run_qt_window.h"
#include "ui/virtual_board_caption.h"

int main(int argc, char** argv) {
    const bool firmware = argc > 1 && std::string_view(argv[1]) == "--firmware";
    const std::unique_ptr<VirtualBoard> board = MakeVirtualBoard(firmware);
    SimChannel channel(*board);
    return RunQtWindow(argc, argv, channel, kVirtualBoardCaptionSuffix, ShortWaits::kSkip);
}
