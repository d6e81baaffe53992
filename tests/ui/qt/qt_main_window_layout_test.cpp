// The window after start-up: every control where the layout table puts it, with its caption,
// font and place in the tab order, and the start-up contents of the block-number box and the two
// text boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qt_rig.h"

namespace {

using layout::ControlId;
using layout::ControlKind;

QRect TablePixels(const layout::ControlLayout& row, double dpi) {
    const layout::PixelRect r = layout::ToPixels(row.bounds, dpi);
    return {r.left, r.top, r.width, r.height};
}

// The first and last rows of `area` in `image` that hold ink (pixels darker than mid-grey); -1
// when none does.
struct InkRows {
    int first = -1;
    int last = -1;
};
InkRows InkIn(const QImage& image, const QRect& area) {
    InkRows rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.last = y;
                break;
            }
        }
    }
    return rows;
}

class QtWindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { rig.Start(); }
    QtRig rig;
};

TEST_F(QtWindowLayoutTest, ClientAreaAndEveryControlSitWhereTheTableSaysAt96Dpi) {
    ASSERT_EQ(rig.window.logicalDpiY(), 96) << "the expected pixels hold at 96 DPI";
    EXPECT_EQ(rig.window.windowTitle(), ToQString(layout::Window().caption));
    EXPECT_EQ(rig.window.size(), QSize(497, 338));
    for (const layout::ControlLayout& row : layout::Controls()) {
        QWidget* control = rig.Find<QWidget>(row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), TablePixels(row, 96)) << row.name;
        EXPECT_TRUE(control->isVisible()) << row.name;
    }
}

TEST_F(QtWindowLayoutTest, SomeControlsInPixelsAsCountedByHand) {
    const struct {
        ControlId id;
        QRect pixels;
    } cases[] = {
        {ControlId::Label_Title, {32, 0, 361, 25}},
        {ControlId::Text_BrdDat, {24, 24, 369, 113}},
        {ControlId::Text_Stat, {408, 24, 65, 24}},
        {ControlId::Combo_BlkNum, {408, 72, 65, 20}},
        {ControlId::Command_Exit, {408, 272, 65, 25}},
        {ControlId::Dir1, {24, 184, 177, 118}},
        {ControlId::File1, {216, 152, 177, 150}},
        {ControlId::Label_Version, {24, 312, 185, 17}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.Find<QWidget>(c.id)->geometry(), c.pixels) << layout::Control(c.id).name;
    }
}

TEST_F(QtWindowLayoutTest, CaptionsAreTheTables) {
    for (const layout::ControlLayout& row : layout::Controls()) {
        const QString caption = ToQString(row.text);
        switch (row.kind) {
            case ControlKind::Label:
                EXPECT_EQ(rig.Find<QLabel>(row.id)->text(), caption) << row.name;
                break;
            case ControlKind::PushButton:
                EXPECT_EQ(rig.Find<QPushButton>(row.id)->text(), caption) << row.name;
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(rig.Find<QPushButton>(ControlId::Command_Program)->text(), "PROG.");
    EXPECT_EQ(rig.Find<QLabel>(ControlId::Label_Title)->text(),
              QString::fromUtf8("Kolvex/FX2\u3000Averlin"));
}

TEST_F(QtWindowLayoutTest, FontsAreTheNamedFacesWithTheirFallbacksInUse) {
    int withFont = 0;
    for (const layout::ControlLayout& row : layout::Controls()) {
        if (!row.font) {
            continue;
        }
        ++withFont;
        const QFont font = rig.Find<QWidget>(row.id)->font();
        const QStringList faces{ToQString(row.font->faces[0]), ToQString(row.font->faces[1])};
        EXPECT_EQ(font.families(), faces) << row.name;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), layout::PointSize(*row.font)) << row.name;
        EXPECT_EQ(font.bold(), row.font->bold) << row.name;
        EXPECT_EQ(font.italic(), row.font->italic) << row.name;
        // The face actually drawn: the named one where installed, else its stand-in.
        const QString expected = QFontDatabase::hasFamily(faces[0]) ? faces[0] : faces[1];
        const QFontInfo drawn(font);
        EXPECT_EQ(drawn.family(), expected) << row.name;
        // A fixed-pitch face gives every half-width character the same advance, so that the
        // columns of a dump line up.
        const QFontMetrics metrics(font);
        const bool evenAdvance = metrics.horizontalAdvance('i') == metrics.horizontalAdvance('W') &&
                                 metrics.horizontalAdvance('0') == metrics.horizontalAdvance('-');
        EXPECT_EQ(evenAdvance, row.font->fixedPitch) << row.name;
    }
    EXPECT_EQ(withFont, 4);
    const QFont title = rig.Find<QLabel>(ControlId::Label_Title)->font();
    EXPECT_DOUBLE_EQ(title.pointSizeF(), 15.75);
    EXPECT_TRUE(title.bold() && title.italic());
    EXPECT_DOUBLE_EQ(rig.Find<QLineEdit>(ControlId::Text_Stat)->font().pointSizeF(), 12.0);
}

TEST_F(QtWindowLayoutTest, LabelsLieBeneathTheBoxesAndTheirCaptionsStayReadable) {
    const struct {
        ControlId label;
        ControlId box;
    } overlaps[] = {{ControlId::Label_Stat, ControlId::Text_Stat},
                    {ControlId::Label_BlkNum, ControlId::Combo_BlkNum}};
    for (const auto& o : overlaps) {
        auto* label = rig.Find<QLabel>(o.label);
        QWidget* box = rig.Find<QWidget>(o.box);
        ASSERT_TRUE(label->geometry().intersects(box->geometry()));
        const QRect shared = label->geometry().intersected(box->geometry());
        QWidget* onTop = rig.window.childAt(shared.center());
        EXPECT_TRUE(onTop == box || box->isAncestorOf(onTop)) << layout::Control(o.box).name;
        EXPECT_TRUE(label->alignment() & Qt::AlignTop);
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        // The caption's line fits in the strip of the label that the box leaves uncovered.
        EXPECT_LE(QFontMetrics(label->font()).height(), box->y() - label->y())
            << layout::Control(o.label).name;
    }
}

// Each label's caption is drawn whole in the strip of the label that no other control covers,
// with a clear row above and below it: the title above the data box, STATUS and BLK NUM. above
// their boxes, the date at the bottom.
TEST_F(QtWindowLayoutTest, EveryCaptionIsDrawnWholeAboveTheControlsThatOverlapItsLabel) {
    const QImage shot = rig.window.grab().toImage();
    ASSERT_EQ(shot.size(), rig.window.size()) << "one image pixel per window pixel";
    int labels = 0;
    for (const layout::ControlLayout& row : layout::Controls()) {
        if (row.kind != ControlKind::Label) {
            continue;
        }
        ++labels;
        auto* label = rig.Find<QLabel>(row.id);
        QRect strip = label->geometry();
        for (const layout::ControlLayout& other : layout::Controls()) {
            const QRect covering = rig.Find<QWidget>(other.id)->geometry();
            if (other.kind != ControlKind::Label && covering.intersects(strip)) {
                strip.setBottom(covering.top() - 1);
            }
        }
        const InkRows ink = InkIn(shot, strip);
        ASSERT_GE(ink.first, 0) << row.name << ": no caption drawn";
        EXPECT_GT(ink.first, strip.top()) << row.name << ": cut at the top";
        EXPECT_LT(ink.last, strip.bottom()) << row.name << ": runs into the control beneath";
        // As tall as the caption's glyphs are, so nothing of them is cut off.
        const int glyphs = QFontMetrics(label->font()).tightBoundingRect(label->text()).height();
        EXPECT_GE(ink.last - ink.first + 1, glyphs - 1) << row.name;
    }
    EXPECT_EQ(labels, 4);
}

TEST_F(QtWindowLayoutTest, TabWalksTheControlsInTheTablesOrder) {
    const QStringList expected{
        "Drive1",        "Dir1",          "Text_Stat",     "File1",          "Combo_BlkNum",
        "Command_RdBlk", "Command_Erase", "Command_GetID", "Command_Verify", "Command_Program",
        "Command_Exit",  "Text_BrdDat",   "Drive1"};
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    QStringList walked;
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The combo box's edit field has the focus on behalf of its box.
        while (focus->objectName().isEmpty() && focus->parentWidget() != nullptr) {
            focus = focus->parentWidget();
        }
        walked += focus->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(walked, expected);
}

TEST_F(QtWindowLayoutTest, StartUpFillsTheBlockNumberBoxAndLeavesTheTextBoxes) {
    auto* combo = rig.Find<QComboBox>(ControlId::Combo_BlkNum);
    ASSERT_EQ(combo->count(), 256);
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(combo->itemText(n), QString::asprintf("%02X", n));
    }
    EXPECT_EQ(combo->itemText(0), "00");
    EXPECT_EQ(combo->itemText(255), "FF");
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), "00");
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "--");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "");
    EXPECT_TRUE(rig.host.messages.empty());
}

}  // namespace
