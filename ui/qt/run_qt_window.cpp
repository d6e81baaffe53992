#include "ui/qt/run_qt_window.h"

#include <QApplication>

#include "ui/qt/qt_host.h"
#include "ui/qt/qt_main_window.h"

int RunQtWindow(int& argc, char** argv, DriverChannel& channel) {
    QApplication application(argc, argv);
    QtHost host;
    QtMainWindow window(channel, host);
    window.Load();
    window.show();
    return QApplication::exec();
}
