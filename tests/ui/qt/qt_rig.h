#pragma once

// The Qt window on the virtual board, as a test drives it: a recording host, a trace of every
// transfer, and the real widgets found by their names in the layout table. Every test binary that
// uses it runs under Qt's offscreen platform with one QApplication (qt_rig.cpp).

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "board/tracing_channel.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "support/recording_host.h"
#include "ui/layout_table.h"
#include "ui/qt/folder_lists.h"
#include "ui/qt/qt_main_window.h"

class QListWidget;
class QListWidgetItem;

inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '[' << texts.join(", ").toStdString() << ']';
}

struct QtRig {
    explicit QtRig(const VirtualBoardSettings& settings = {},
                   const QStringList& drives = MachineDrives());

    // The window's Load, then shown, as the program starts.
    void Start();

    template <typename Widget>
    Widget* Find(layout::ControlId id) {
        auto* widget = window.findChild<Widget*>(ToQString(layout::Control(id).name));
        EXPECT_NE(widget, nullptr) << layout::Control(id).name;
        return widget;
    }

    // A real click on a button of the window.
    void Click(layout::ControlId button);
    // A real click (single or double) on the entry of a list with that text.
    void ClickEntry(layout::ControlId list, const QString& text, bool twice = false);
    // Replaces Combo_BlkNum's text by typing.
    void TypeBlockNumber(const QString& text);
    QString Text(layout::ControlId box);
    // The texts of a list's entries, in order.
    QStringList Entries(layout::ControlId list);

    // Trace lines written since the last call (from the start the first time).
    std::vector<std::string> NewTrace();

    VirtualBoard board;
    SimChannel sim;
    std::ostringstream trace;
    TracingChannel channel;
    RecordingHost host;
    QtMainWindow window;

private:
    std::size_t traceRead_ = 0;
};

// The example image that the project generates, as the tests find it in the source tree.
std::string ExampleHexPath();
