// The window on the virtual board through real clicks and keys on its widgets: choosing a file
// with the drive, directory and file lists, the commands, and closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "platform/messages.h"
#include "qt_rig.h"

namespace {

namespace fs = std::filesystem;
using layout::ControlId;

// Two drives in a temporary folder; the process works in a folder of the first one meanwhile.
//   driveA/ sub/ deep/ pattern.hex      driveB/ Alpha/
//           sub/ notes.txt                      pattern.hex
//           zeta.bin
class FolderTree {
public:
    FolderTree() : previous_(QDir::currentPath()) {
        for (const char* folder : {"driveA/sub/deep", "driveB/Alpha"}) {
            fs::create_directories(Root() / folder);
        }
        fs::copy_file(ExampleHexPath(), Root() / "driveA/sub/deep/pattern.hex");
        fs::copy_file(ExampleHexPath(), Root() / "driveB/pattern.hex");
        std::ofstream(Root() / "driveA/sub/notes.txt") << "notes\n";
        std::ofstream(Root() / "driveA/zeta.bin") << "z";
        QDir::setCurrent(Drive("A") + "sub");
    }
    ~FolderTree() { QDir::setCurrent(previous_); }

    fs::path Root() const { return fs::path(temporary_.path().toStdString()); }
    // A drive's root as Drive1 holds it: ending with its separator.
    QString Drive(const char* letter) const {
        return QDir::toNativeSeparators(temporary_.path() + "/drive" + letter + "/");
    }
    QStringList Drives() const { return {Drive("A"), Drive("B")}; }

private:
    QTemporaryDir temporary_;
    QString previous_;
};

class QtWindowCommandsTest : public ::testing::Test {
protected:
    explicit QtWindowCommandsTest(VirtualBoardSettings settings = {})
        : rig(settings, tree.Drives()) {}
    void SetUp() override {
        rig.Start();
        rig.NewTrace();  // the start-up traffic
    }
    // Opens driveA/sub/deep and clicks pattern.hex there.
    void ChooseExample() {
        rig.ClickEntry(ControlId::Dir1, "deep", true);
        rig.ClickEntry(ControlId::File1, "pattern.hex");
    }

    FolderTree tree;
    QtRig rig;
};

TEST_F(QtWindowCommandsTest, ListsStartOnTheCurrentDirectoryOfItsDrive) {
    EXPECT_EQ(rig.Entries(ControlId::Drive1), tree.Drives());
    EXPECT_EQ(rig.Find<QComboBox>(ControlId::Drive1)->currentText(), tree.Drive("A"));
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("A"), "sub", "deep"}));
    EXPECT_EQ(rig.Entries(ControlId::File1), QStringList{"notes.txt"});
    EXPECT_EQ(rig.window.FileListPath(), (tree.Drive("A") + "sub").toStdString());
}

TEST(QtWindowListsTest, AProcessWorkingAtADrivesRootStartsThere) {
    FolderTree tree;
    ASSERT_TRUE(QDir::setCurrent(tree.Drive("B")));
    QtRig rig({}, tree.Drives());
    rig.Start();
    EXPECT_EQ(rig.Find<QComboBox>(ControlId::Drive1)->currentText(), tree.Drive("B"));
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("B"), "Alpha"}));
    EXPECT_EQ(rig.window.FileListPath(), tree.Drive("B").toStdString());
    rig.ClickEntry(ControlId::File1, "pattern.hex");
    EXPECT_EQ(rig.window.Window().HexPath().string(),
              tree.Drive("B").toStdString() + "pattern.hex");
}

TEST_F(QtWindowCommandsTest, ChoosingFilesThroughDriveDirectoryAndFileLists) {
    const std::string driveA = tree.Drive("A").toStdString();
    const std::string driveB = tree.Drive("B").toStdString();
    const char sep = QDir::separator().toLatin1();

    ChooseExample();
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("A"), "sub", "deep"}));
    EXPECT_EQ(rig.Entries(ControlId::File1), QStringList{"pattern.hex"});
    EXPECT_EQ(rig.window.FileListPath(), driveA + "sub" + sep + "deep");
    EXPECT_EQ(rig.window.Window().HexPath().string(),
              driveA + "sub" + sep + "deep" + sep + "pattern.hex");

    // Another drive: the directory list moves to its root, the file list follows.
    rig.Find<QComboBox>(ControlId::Drive1)->setFocus();
    QTest::keyClick(rig.Find<QComboBox>(ControlId::Drive1), Qt::Key_Down);
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("B"), "Alpha"}));
    EXPECT_EQ(rig.Entries(ControlId::File1), QStringList{"pattern.hex"});
    EXPECT_EQ(rig.window.FileListPath(), driveB);
    rig.ClickEntry(ControlId::File1, "pattern.hex");
    EXPECT_EQ(rig.window.Window().HexPath().string(), driveB + "pattern.hex");

    // Back: the first drive shows the folder it showed last.
    QTest::keyClick(rig.Find<QComboBox>(ControlId::Drive1), Qt::Key_Up);
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("A"), "sub", "deep"}));

    // Up to the root: its subdirectories and files.
    rig.ClickEntry(ControlId::Dir1, tree.Drive("A"), true);
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("A"), "sub"}));
    EXPECT_EQ(rig.Entries(ControlId::File1), QStringList{"zeta.bin"});
    rig.ClickEntry(ControlId::File1, "zeta.bin");
    EXPECT_EQ(rig.window.Window().HexPath().string(), driveA + "zeta.bin");

    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_TRUE(rig.NewTrace().empty()) << "the lists never reach the board";
}

TEST_F(QtWindowCommandsTest, ADirectoryClickedOnceIsNotOpened) {
    rig.ClickEntry(ControlId::Dir1, "deep");
    EXPECT_EQ(rig.Entries(ControlId::File1), QStringList{"notes.txt"});
}

TEST_F(QtWindowCommandsTest, AFolderThatCannotBeReadIsNamedAndTheListsStay) {
    fs::remove_all(tree.Root() / "driveA/sub/deep");
    rig.ClickEntry(ControlId::Dir1, "deep", true);
    const QString deep = tree.Drive("A") + "sub" + QDir::separator() + "deep";
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0],
              (RecordingHost::Message{
                  std::string(messages::kCannotReadFolder) + "\r\n" + deep.toStdString(),
                  std::string(messages::kAppCaption)}));
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("A"), "sub", "deep"}));
    EXPECT_EQ(rig.Entries(ControlId::File1), QStringList{"notes.txt"});
    // Dir1 highlights the folder the lists show, not the one that could not be opened.
    auto* directories = rig.Find<QListWidget>(ControlId::Dir1);
    ASSERT_NE(directories->currentItem(), nullptr);
    EXPECT_EQ(directories->currentItem()->text(), "sub");
    ASSERT_EQ(directories->selectedItems().size(), 1);
    EXPECT_EQ(directories->selectedItems().front()->text(), "sub");

    // A drive that has gone: named, and Drive1 returns to the drive the lists still show.
    fs::remove_all(tree.Root() / "driveB");
    auto* drives = rig.Find<QComboBox>(ControlId::Drive1);
    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_Down);
    ASSERT_EQ(rig.host.messages.size(), 2u);
    EXPECT_EQ(rig.host.messages[1].text,
              std::string(messages::kCannotReadFolder) + "\r\n" + tree.Drive("B").toStdString());
    EXPECT_EQ(drives->currentText(), tree.Drive("A"));
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("A"), "sub", "deep"}));
    EXPECT_EQ(rig.window.FileListPath(), (tree.Drive("A") + "sub").toStdString());
    EXPECT_EQ(directories->currentItem()->text(), "sub");
}

TEST_F(QtWindowCommandsTest, FileListHoldsEveryFileSorted) {
    for (const char* name : {"b.hex", "A.txt", ".hidden", "c", "B.bin"}) {
        std::ofstream(tree.Root() / "driveB/Alpha" / name) << name;
    }
    fs::create_directory(tree.Root() / "driveB/Alpha/folder.hex");
    QTest::keyClick(rig.Find<QComboBox>(ControlId::Drive1), Qt::Key_Down);
    rig.ClickEntry(ControlId::Dir1, "Alpha", true);
    EXPECT_EQ(rig.Entries(ControlId::File1),
              QStringList({".hidden", "A.txt", "B.bin", "b.hex", "c"}));
    EXPECT_EQ(rig.Entries(ControlId::Dir1), QStringList({tree.Drive("B"), "Alpha", "folder.hex"}));
}

TEST_F(QtWindowCommandsTest, ProgWithNoFileSelectedShowsTheMessageAndSendsNothing) {
    rig.Click(ControlId::Command_Program);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0], (RecordingHost::Message{std::string(messages::kNoFileSelected),
                                                            std::string(messages::kAppCaption)}));
    EXPECT_TRUE(rig.NewTrace().empty());
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "--");
}

// Records the text that Text_Stat shows each time it is painted.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QLineEdit* box) : box_(box) { box->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Paint) {
            texts.push_back(box_->text());
        }
        return false;
    }
    std::vector<QString> texts;

private:
    QLineEdit* box_;
};

// What the screen shows of a control, read back from the platform (not drawn anew for the look).
QImage OnScreen(QtRig& rig, ControlId id) {
    QWidget* control = rig.Find<QWidget>(id);
    const QPoint origin = control->mapTo(&rig.window, QPoint(0, 0));
    return rig.window.screen()
        ->grabWindow(rig.window.winId(), origin.x(), origin.y(), control->width(),
                     control->height())
        .toImage();
}

// A repaint puts the new text on the screen at once, while the handler still holds the thread,
// just as it shows once every pending event has been handled.
TEST_F(QtWindowCommandsTest, ARepaintedTextIsOnTheScreenBeforeTheHandlerGoesOn) {
    const struct {
        TextBox box;
        ControlId control;
        const char* text;
    } cases[] = {
        {TextBox::Text_Stat, ControlId::Text_Stat, "ID:0A"},
        {TextBox::Text_BrdDat, ControlId::Text_BrdDat, "0000 00 01 02 03 04 05 06 07-08 09 0A"},
    };
    for (const auto& c : cases) {
        const char* name = layout::Control(c.control).name.data();
        QApplication::processEvents();
        const QImage before = OnScreen(rig, c.control);
        rig.window.SetText(c.box, c.text);
        ASSERT_EQ(OnScreen(rig, c.control), before) << name << ": shown before its repaint";
        rig.window.Repaint(c.box);
        const QImage repainted = OnScreen(rig, c.control);
        EXPECT_NE(repainted, before) << name;
        QApplication::processEvents();
        EXPECT_EQ(repainted, OnScreen(rig, c.control)) << name << ": drawn only in part";
    }
}

std::vector<std::uint8_t> Block(const VirtualBoard& board, int block) {
    const auto flash = board.Flash();
    return {flash.begin() + block * 64, flash.begin() + block * 64 + 64};
}

TEST_F(QtWindowCommandsTest, ProgThenVerifyTheExampleImage) {
    ChooseExample();
    PaintedTexts painted(rig.Find<QLineEdit>(ControlId::Text_Stat));
    rig.Click(ControlId::Command_Program);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "DONE");

    // The example's blocks, the image's 0x30 elsewhere, and nothing of what follows the
    // extended-address record.
    std::vector<std::uint8_t> ramp(64);
    for (std::size_t i = 0; i < 64; ++i) {
        ramp[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(Block(rig.board, 0x00), ramp);
    const std::vector<std::uint8_t> block1 = Block(rig.board, 0x01);
    EXPECT_EQ(std::string(block1.begin(), block1.begin() + 14), "Averlin sample");
    EXPECT_EQ(Block(rig.board, 0x04), std::vector<std::uint8_t>(64, 0x30));
    EXPECT_EQ(Block(rig.board, 0xFE), std::vector<std::uint8_t>(64, 0x30));
    EXPECT_EQ(Block(rig.board, 0xFF)[0], 0xDE);
    EXPECT_EQ(Block(rig.board, 0xFF)[63], 0xEF);

    // Every block number was on the screen while its block was programmed.
    std::vector<QString> progress;
    std::copy_if(painted.texts.begin(), painted.texts.end(), std::back_inserter(progress),
                 [](const QString& t) { return t.size() == 3 && t.endsWith(' '); });
    progress.erase(std::unique(progress.begin(), progress.end()), progress.end());
    ASSERT_EQ(progress.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(progress[static_cast<std::size_t>(b)], QString::asprintf("%02X ", b));
    }

    rig.Click(ControlId::Command_Verify);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "V-OK");
    std::array<char, 512> text{};
    const std::string lastDump = "DE AD BE EF DE AD BE EF-DE AD BE EF DE AD BE EF\r\n";
    EXPECT_EQ(rig.window.GetText(TextBox::Text_BrdDat, text),
              "0000 " + lastDump + "0010 " + lastDump + "0020 " + lastDump + "0030 " + lastDump);
}

TEST_F(QtWindowCommandsTest, VerifyOfAChangedChipNamesTheFirstDifference) {
    ChooseExample();
    rig.Click(ControlId::Command_Program);
    rig.board.Flash()[0x03 * 64 + 0x05] = 0x00;
    rig.Click(ControlId::Command_Verify);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "03?");
    EXPECT_TRUE(rig.Text(ControlId::Text_BrdDat).endsWith("\n\nERR Adrs=05: FA(MEM) / 00(PSoC)"))
        << rig.Text(ControlId::Text_BrdDat).toStdString();
}

TEST_F(QtWindowCommandsTest, ReadTakesTheTypedBlockNumber) {
    for (std::size_t a = 0; a < rig.board.Flash().size(); ++a) {
        rig.board.Flash()[a] = static_cast<std::uint8_t>(a / 64 + a % 64);
    }
    const struct {
        const char* typed;
        const char* block;
        const char* firstLine;
    } cases[] = {
        {"1a", "1A", "0000 1A 1B 1C 1D 1E 1F 20 21-22 23 24 25 26 27 28 29"},
        {"1", "01", "0000 01 02 03 04 05 06 07 08-09 0A 0B 0C 0D 0E 0F 10"},
        {"100", "00", "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F"},
        {"fF", "FF", "0000 FF 00 01 02 03 04 05 06-07 08 09 0A 0B 0C 0D 0E"},
        {"x1", "00", "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F"},
    };
    for (const auto& c : cases) {
        rig.TypeBlockNumber(c.typed);
        ASSERT_EQ(rig.Find<QComboBox>(ControlId::Combo_BlkNum)->currentText(), c.typed);
        rig.Click(ControlId::Command_RdBlk);
        EXPECT_EQ(rig.Text(ControlId::Text_Stat), QString("READ:") + c.block) << c.typed;
        const QStringList lines = rig.Text(ControlId::Text_BrdDat).split('\n');
        ASSERT_EQ(lines.size(), 5) << c.typed;  // four lines, each ended
        EXPECT_EQ(lines[0], c.firstLine) << c.typed;
        EXPECT_EQ(lines[3].left(5), "0030 ");
    }
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST_F(QtWindowCommandsTest, AnEntryPickedFromTheListIsReadToo) {
    rig.board.Flash()[0x42 * 64] = 0x99;
    auto* combo = rig.Find<QComboBox>(ControlId::Combo_BlkNum);
    combo->setFocus();
    for (int i = 0; i < 0x42; ++i) {
        QTest::keyClick(combo, Qt::Key_Down);
    }
    ASSERT_EQ(combo->currentText(), "42");
    rig.Click(ControlId::Command_RdBlk);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "READ:42");
    EXPECT_TRUE(rig.Text(ControlId::Text_BrdDat).startsWith("0000 99 "));
}

TEST_F(QtWindowCommandsTest, GetIdOfTheVirtualBoardsChip) {
    rig.Click(ControlId::Command_GetID);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "ID:0A");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "ChipID = 0A");
}

class QtWindowGetIdTest : public QtWindowCommandsTest {
protected:
    QtWindowGetIdTest() : QtWindowCommandsTest(Settings()) {}
    static VirtualBoardSettings Settings() {
        VirtualBoardSettings settings;
        settings.siliconId = 0x1234;
        return settings;
    }
};

TEST_F(QtWindowGetIdTest, GetIdShowsTheChipsIdByte) {
    rig.Click(ControlId::Command_GetID);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "ID:34");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "ChipID = 34");
    EXPECT_FALSE(rig.NewTrace().empty());
}

TEST_F(QtWindowCommandsTest, ClosingTheWindowClosesTheBoardOnceAndWritesNoPort) {
    rig.window.close();
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_EQ(rig.NewTrace(), std::vector<std::string>{"close"});
    EXPECT_EQ(rig.sim.Closes(), 1u);
    rig.window.close();
    EXPECT_TRUE(rig.NewTrace().empty());
    EXPECT_EQ(rig.sim.Closes(), 1u);
}

}  // namespace
