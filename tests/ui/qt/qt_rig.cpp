#include "qt_rig.h"

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// One QApplication on the offscreen platform for the whole test binary.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "ui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QtRig::QtRig(const VirtualBoardSettings& settings, const QStringList& drives)
    : board(settings), sim(board), channel(sim, trace), window(channel, host, drives) {}

void QtRig::Start() {
    window.Load();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

void QtRig::Click(layout::ControlId button) {
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
}

void QtRig::ClickEntry(layout::ControlId list, const QString& text, bool twice) {
    auto* widget = Find<QListWidget>(list);
    const QList<QListWidgetItem*> found = widget->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    widget->scrollToItem(found.first());
    const QPoint where = widget->visualItemRect(found.first()).center();
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, where);
    if (twice) {
        // The second press of a double click, as the platform reports it after the first click.
        QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, where);
    }
}

void QtRig::TypeBlockNumber(const QString& text) {
    QLineEdit* edit = Find<QComboBox>(layout::ControlId::Combo_BlkNum)->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

QString QtRig::Text(layout::ControlId box) {
    if (box == layout::ControlId::Text_BrdDat) {
        return Find<QPlainTextEdit>(box)->toPlainText();
    }
    return Find<QLineEdit>(box)->text();
}

QStringList QtRig::Entries(layout::ControlId list) {
    QStringList texts;
    if (auto* combo = window.findChild<QComboBox*>(ToQString(layout::Control(list).name))) {
        for (int i = 0; i < combo->count(); ++i) {
            texts += combo->itemText(i);
        }
        return texts;
    }
    auto* widget = Find<QListWidget>(list);
    for (int i = 0; i < widget->count(); ++i) {
        texts += widget->item(i)->text();
    }
    return texts;
}

std::vector<std::string> QtRig::NewTrace() {
    const std::string all = trace.str();
    std::istringstream rest(all.substr(traceRead_));
    traceRead_ = all.size();
    std::vector<std::string> lines;
    for (std::string line; std::getline(rest, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string ExampleHexPath() {
    return std::string(AVERLIN_SOURCE_DIR) + "/examples/pattern.hex";
}
