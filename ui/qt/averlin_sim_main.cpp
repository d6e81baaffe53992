// The window on the virtual programmer board, with a chip of fixed silicon ID and erased flash.
#include "sim/sim_channel.h"
#include "sim/virtual_board.h"
#include "ui/qt/run_qt_window.h"
#include "ui/virtual_board_caption.h"

int main(int argc, char** argv) {
    VirtualBoard board;
    SimChannel channel(board);
    return RunQtWindow(argc, argv, channel, kVirtualBoardCaptionSuffix);
}
