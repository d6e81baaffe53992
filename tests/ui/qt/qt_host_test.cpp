// The Qt host: its message box, and ending the program from EXIT at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "board/tracing_channel.h"
#include "qt_rig.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "ui/qt/qt_host.h"
#include "ui/qt/qt_main_window.h"

namespace {

struct ShownBox {
    bool found = false;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::Information;
    Qt::WindowModality modality = Qt::NonModal;
    bool staysOnTop = false;
    int otherWindows = 0;
};

// Looks at the box that is showing, then presses its OK button.
void InspectAndClose(ShownBox& seen) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) {
            seen.otherWindows += widget->isVisible() ? 1 : 0;
            continue;
        }
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        seen.icon = box->icon();
        seen.modality = box->windowModality();
        seen.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }
}

TEST(QtHostTest, MessageBoxShowsCaptionAndTextWithOnlyOkBeforeAnyWindow) {
    ASSERT_TRUE(QApplication::topLevelWidgets().isEmpty());
    ShownBox seen;
    QTimer::singleShot(0, [&] { InspectAndClose(seen); });
    QtHost host;
    host.ShowMessageBox("ファイルが開けない\r\n/tmp/x.hex", "Averlin エラー");
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.otherWindows, 0);
    EXPECT_EQ(seen.title, QString::fromUtf8("Averlin エラー"));
    EXPECT_EQ(seen.text, QString::fromUtf8("ファイルが開けない\n/tmp/x.hex"));
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_TRUE(seen.staysOnTop);
}

TEST(QtHostDeathTest, EndProgramFlushesAndEndsWithTheStatusGiven) {
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir folder;
    const std::string path = folder.filePath("buffered.txt").toStdString();
    EXPECT_EXIT(
        {
            std::FILE* file = std::fopen(path.c_str(), "w");
            std::fputs("written before the end", file);  // still in the stream's buffer
            QtHost().EndProgram(kExitBoardFailure);
        },
        ::testing::ExitedWithCode(kExitBoardFailure), "");
    std::ifstream written(path);
    std::stringstream content;
    content << written.rdbuf();
    EXPECT_EQ(content.str(), "written before the end");
}

// EXIT on the real window with the real host: the port is set to end target access, the board is
// closed once, and the process ends there, without the window's close handling.
TEST(QtHostDeathTest, ExitEndsTargetAccessClosesTheBoardOnceAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir folder;
    const std::string tracePath = folder.filePath("trace.txt").toStdString();
    EXPECT_EXIT(
        {
            VirtualBoard board;
            SimChannel sim(board);
            std::ofstream traceFile(tracePath);
            TracingChannel channel(sim, traceFile);
            QtHost host;
            QtMainWindow window(channel, host);
            window.Load();
            window.show();
            traceFile << "-- EXIT\n" << std::flush;
            QTest::mouseClick(window.findChild<QPushButton*>("Command_Exit"), Qt::LeftButton);
            traceFile << "-- after EXIT\n" << std::flush;
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream trace(tracePath);
    std::string line;
    while (std::getline(trace, line) && line != "-- EXIT") {
    }
    std::vector<std::string> afterExit;
    while (std::getline(trace, line)) {
        afterExit.push_back(line);
    }
    ASSERT_EQ(afterExit.size(), 2u);
    EXPECT_EQ(afterExit[0].rfind("ctrl in req=02 val=0008 idx=0000", 0), 0u) << afterExit[0];
    EXPECT_EQ(afterExit[1], "close");
}

}  // namespace
