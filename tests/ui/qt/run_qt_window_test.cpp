// The program's start as RunQtWindow runs it: Load before the window is shown, and a missing board
// or a refused start-up request that shows its message and ends the program with status 2 before
// any window appears. Each run is a child process of its own, since it creates the application
// and may end the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/host.h"
#include "platform/messages.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "ui/layout_table.h"
#include "ui/qt/run_qt_window.h"
#include "ui/virtual_board_caption.h"

namespace {

// Where the child writes what it saw; set before the child is forked.
std::string gReportPath;

// Watches the application from its creation on: reports the first window or box that is shown,
// then closes it as a user would.
class StartWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || widget == nullptr || !widget->isWindow()) {
            return false;
        }
        std::ofstream report(gReportPath, std::ios::app);
        int otherWindows = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            otherWindows += window != widget && window->isVisible() ? 1 : 0;
        }
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            report << "box " << box->windowTitle().toStdString() << " / "
                   << box->text().toStdString() << " / other windows " << otherWindows << "\n";
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        } else if (auto* combo = widget->findChild<QComboBox*>("Combo_BlkNum")) {
            report << "window " << widget->windowTitle().toStdString() << " / entries "
                   << combo->count() << " / other windows " << otherWindows << "\n";
            QTimer::singleShot(0, widget, [widget] { widget->close(); });
        }
        return false;
    }
};

void WatchStart() {
    qApp->installEventFilter(new StartWatcher);
}
Q_COREAPP_STARTUP_FUNCTION(WatchStart)

// The child: the program's start on a virtual board, ending with a status that tells whether
// RunQtWindow returned 0.
[[noreturn]] void StartProgram(const VirtualBoardSettings& settings,
                               std::string_view captionSuffix) {
    VirtualBoard board(settings);
    SimChannel channel(board);
    int argc = 1;
    char name[] = "averlin";
    char* argv[] = {name, nullptr};
    std::_Exit(RunQtWindow(argc, argv, channel, captionSuffix) == 0 ? 40 : 41);
}

// Starts the program in a child process, in the locale given (LC_ALL); returns what the child
// reported.
std::string RunInChild(const VirtualBoardSettings& settings, int expectedStatus,
                       std::string_view captionSuffix = {}, const char* locale = "C.UTF-8") {
    QTemporaryDir folder;
    gReportPath = folder.filePath("report.txt").toStdString();
    GTEST_FLAG_SET(death_test_style, "fast");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", locale);
    EXPECT_EXIT(StartProgram(settings, captionSuffix), ::testing::ExitedWithCode(expectedStatus),
                "");
    std::ifstream report(gReportPath);
    std::stringstream text;
    text << report.rdbuf();
    return text.str();
}

TEST(RunQtWindowDeathTest, WindowIsShownAfterLoadAndClosingItReturns) {
    EXPECT_EQ(RunInChild({}, 40), "window " + std::string(layout::Window().caption) +
                                      " / entries 256 / other windows 0\n");
}

// averlin-sim's caption: the layout's, then the suffix its main gives.
TEST(RunQtWindowDeathTest, TheCaptionSuffixFollowsTheWindowsCaption) {
    EXPECT_EQ(RunInChild({}, 40, kVirtualBoardCaptionSuffix),
              "window " + VirtualBoardCaption() + " / entries 256 / other windows 0\n");
}

// In a Japanese locale the box is exactly the system's; in any other, the English meaning follows
// on a line of its own.
TEST(RunQtWindowDeathTest, MissingBoardShowsItsMessageAndEndsWithAFailureBeforeAnyWindow) {
    VirtualBoardSettings settings;
    settings.boardPresent = false;
    const std::string box =
        "box " + std::string(messages::kAppCaption) + " / " + std::string(messages::kBoardNotFound);
    EXPECT_EQ(RunInChild(settings, kExitBoardFailure, {}, "ja_JP.UTF-8"),
              box + " / other windows 0\n");
    EXPECT_EQ(RunInChild(settings, kExitBoardFailure, {}, "C.UTF-8"),
              box + "\nThe Averlin board cannot be found. / other windows 0\n");
}

// The first start-up request (the operating mode) refused: the board command's own message.
TEST(RunQtWindowDeathTest, RefusedRequestShowsItsMessageAndEndsWithAFailureBeforeAnyWindow) {
    VirtualBoardSettings settings;
    settings.faults.refuseVendorRequest = 1;
    const std::string box = "box " + std::string(messages::kBoardCaption) + " / " +
                            std::string(messages::kSetOperatingModeFailed);
    EXPECT_EQ(RunInChild(settings, kExitBoardFailure, {}, "ja_JP.UTF-8"),
              box + " / other windows 0\n");
    EXPECT_EQ(RunInChild(settings, kExitBoardFailure, {}, "en_GB.UTF-8"),
              box + "\nThe operating mode could not be set. / other windows 0\n");
}

}  // namespace
