// The window on the real programmer board, reached through libusb. Without a board the window's
// start-up shows the board-not-found message and the program ends before the window appears.
#include "board/libusb/libusb_channel.h"
#include "ui/qt/run_qt_window.h"

int main(int argc, char** argv) {
    LibusbChannel channel;
    return RunQtWindow(argc, argv, channel);
}
