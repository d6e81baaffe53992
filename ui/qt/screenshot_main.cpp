// Renders the window on the virtual board right after start-up into a PNG file, for the
// documentation. Usage: averlin-screenshot OUTPUT.png (run it where the file list should look).
#include <cstdio>

#include <QApplication>
#include <QPixmap>

#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "ui/qt/qt_host.h"
#include "ui/qt/qt_main_window.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    VirtualBoard board;
    SimChannel channel(board);
    QtHost host;
    QtMainWindow window(channel, host);
    window.Load();
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
