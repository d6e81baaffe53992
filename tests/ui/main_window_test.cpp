// The six commands end to end on the virtual board: what goes to the board and what the window
// shows when nothing fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "support/case_name.h"
#include "ui/window_rig.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr TextBox kStat = TextBox::Text_Stat;
constexpr TextBox kData = TextBox::Text_BrdDat;

// A full image whose bytes differ from block to block, with one record left out so that the
// addresses 0x07C0..0x07CF keep the loader's fill byte 0x30.
std::vector<std::string> PatternRecords() {
    std::vector<std::string> records;
    for (std::uint32_t address = 0; address < 0x4000; address += 16) {
        if (address == 0x07C0) {
            continue;
        }
        std::vector<std::uint8_t> bytes(16);
        for (std::uint32_t i = 0; i < 16; ++i) {
            bytes[i] = static_cast<std::uint8_t>(((address + i) * 37u + (address >> 6)) & 0xFFu);
        }
        records.push_back(HexRecord(static_cast<std::uint16_t>(address), bytes));
    }
    return records;
}

// The image PatternRecords() describes.
std::vector<std::uint8_t> PatternImage() {
    std::vector<std::uint8_t> image(0x4000);
    for (std::uint32_t a = 0; a < 0x4000; ++a) {
        image[a] = static_cast<std::uint8_t>((a * 37u + ((a & ~0xFu) >> 6)) & 0xFFu);
    }
    std::fill(image.begin() + 0x07C0, image.begin() + 0x07D0, std::uint8_t{0x30});
    return image;
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(rig.Start()); }

    // Selects a file holding PatternRecords().
    void SelectPatternFile() {
        const auto dir = FreshDirectory("pattern");
        WriteHexFile(dir / "pattern.hex", PatternRecords());
        rig.SelectFile(dir, "pattern.hex");
    }

    std::vector<std::uint8_t> Flash() const {
        const auto flash = rig.board.Flash();
        return {flash.begin(), flash.end()};
    }

    WindowRig rig;
};

TEST(MainWindowStartTest, StartUpSendsTheEightRequestsAndFillsTheBlockList) {
    WindowRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    EXPECT_THAT(HostSide(rig.log),
                ElementsAre(event::kOpen, event::In(0x00, 0x8955, 0), event::Port0(0x0C),
                            event::Port0(0x0F), event::Port0(0x08), event::In(0x02, 0x00, 5),
                            event::Request(kDirectionHostToBoard, 0x05, 0, 1, 32),
                            event::Request(kDirectionHostToBoard, 0x05, 0, 3, 32),
                            event::Request(kDirectionHostToBoard, 0x05, 0, 0, 32)));
    EXPECT_EQ(rig.board.OperatingMode(), 0x8955);
    EXPECT_EQ(rig.board.PioPort(0), 0x08);
    const std::array<std::uint8_t, 8> slot1Start = {0x01, 0x0F, 0xC0, 0xAE, 0x3F, 0, 0, 0};
    const std::array<std::uint8_t, 8> slot0Start = {0xC0, 0xBE, 0x3F, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(slot1Start.begin(), slot1Start.end(), rig.board.Waveform(1).begin()));
    EXPECT_TRUE(std::equal(slot0Start.begin(), slot0Start.end(), rig.board.Waveform(0).begin()));
    EXPECT_EQ(rig.board.Waveform(3)[26], 0x09);

    ASSERT_EQ(rig.view.entries.size(), 256u);
    for (std::size_t n = 0; n < 256; ++n) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02X", static_cast<unsigned>(n));
        EXPECT_EQ(rig.view.entries[n], expected);
    }
    EXPECT_EQ(rig.view.blockText, "00");
    EXPECT_EQ(rig.view.entriesWhenTextSet, 256u);  // the text is set once the list is full
    EXPECT_EQ(rig.window.LastResult(), 0);
    EXPECT_EQ(rig.window.AbortCode(), 0);
    EXPECT_THAT(rig.window.Blocks(), testing::Each(0xFF));
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    EXPECT_EQ(rig.host.pauseCount, 0);
}

TEST(MainWindowStartTest, MissingBoardEndsBeforeAnythingElse) {
    VirtualBoardSettings settings;
    settings.boardPresent = false;
    WindowRig rig(settings);
    EXPECT_TRUE(rig.Run(&MainWindow::Load));
    EXPECT_THAT(rig.log,
                ElementsAre(event::kOpen + " -> fail",
                            event::Message(messages::kBoardNotFound, messages::kAppCaption),
                            event::End(kExitBoardFailure)));
    EXPECT_TRUE(rig.view.entries.empty());
    EXPECT_EQ(rig.view.blockText, "");
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::BoardFailure);
}

struct IdCase {
    std::uint16_t siliconId;
    const char* shown;
};

class GetIdTest : public testing::TestWithParam<IdCase> {};

TEST_P(GetIdTest, ShowsTheByteAtF9InBothBoxes) {
    VirtualBoardSettings settings;
    settings.siliconId = GetParam().siliconId;
    WindowRig rig(settings);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_GetID_Click));

    const std::string shown = GetParam().shown;
    EXPECT_EQ(rig.panel.data, "ChipID = " + shown);
    EXPECT_EQ(rig.panel.status, "ID:" + shown);
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    EXPECT_TRUE(rig.host.messages.empty());

    EventLog texts;
    for (const std::string& line : rig.LogFrom(from)) {
        if (line.starts_with("set ") || line.starts_with("repaint ")) {
            texts.push_back(line);
        }
    }
    EXPECT_THAT(texts, ElementsAre(event::Set(kData, "ChipID = " + shown), event::Repaint(kData),
                                   event::Set(kStat, "ID:" + shown), event::Repaint(kStat)));
    // Target access frames the command: first and last request, each followed by 100 ms.
    const EventLog log = HostSide(rig.LogFrom(from));
    ASSERT_GE(log.size(), 4u);
    EXPECT_THAT(EventLog(log.begin(), log.begin() + 2),
                ElementsAre(event::kBeginAccessWrite, event::kAccessPause));
    EXPECT_THAT(EventLog(log.end() - 2, log.end()),
                ElementsAre(event::kEndAccessWrite, event::kAccessPause));
    EXPECT_FALSE(rig.board.ChipPowered());
}

INSTANTIATE_TEST_SUITE_P(Ids, GetIdTest,
                         testing::Values(IdCase{0x000A, "0A"}, IdCase{0x12FF, "FF"},
                                         IdCase{0xFF00, "00"}, IdCase{0x0A5C, "5C"}),
                         [](const auto& c) { return "Id" + HexName(c.param.siliconId, 4); });

TEST_F(MainWindowTest, GetIdClocksZeroBitsBeforeTheLaunchAndProgramDoesNot) {
    const std::size_t from = rig.log.size();
    rig.Run(&MainWindow::Command_GetID_Click);
    const EventLog getId = HostSide(rig.LogFrom(from));
    ASSERT_GE(getId.size(), 8u);
    EXPECT_THAT(EventLog(getId.begin() + 2, getId.begin() + 8),
                ElementsAre(event::In(0x02, 0x3E, 5), event::In(0x10, 440, 0), event::BulkOut(44),
                            event::BulkOut(836), event::kPoll, event::Port0(0x04)));

    SelectPatternFile();
    const std::size_t progFrom = rig.log.size();
    rig.Run(&MainWindow::Command_Program_Click);
    const EventLog prog = HostSide(rig.LogFrom(progFrom));
    ASSERT_GE(prog.size(), 3u);
    EXPECT_THAT(EventLog(prog.begin(), prog.begin() + 3),
                ElementsAre(event::kBeginAccessWrite, event::kAccessPause, event::Port0(0x04)));
}

TEST_F(MainWindowTest, ProgramThenVerifyGivesVOkAndTheDumpOfTheLastBlock) {
    SelectPatternFile();
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(Flash(), PatternImage());
    EXPECT_EQ(rig.panel.status, "DONE");
    EXPECT_EQ(rig.panel.data, "ChipID = 0A");

    EventLog texts;
    for (const std::string& line : rig.LogFrom(from)) {
        if (line.starts_with("set ") || line.starts_with("repaint ")) {
            texts.push_back(line);
        }
    }
    EventLog expected = {event::Set(kData, "ChipID = 0A"),
                         event::Repaint(kData),
                         event::Set(kStat, "ID:0A"),
                         event::Repaint(kStat),
                         event::Set(kStat, "ERS-OK"),
                         event::Set(kStat, ""),
                         event::Repaint(kStat)};
    for (unsigned b = 0; b < 256; ++b) {
        char status[8];
        std::snprintf(status, sizeof status, "%02X ", b);
        expected.push_back(event::Set(kStat, status));
        expected.push_back(event::Repaint(kStat));
    }
    expected.push_back(event::Set(kStat, "DONE"));
    EXPECT_THAT(texts, ElementsAreArray(expected));
    const EventLog prog = HostSide(rig.LogFrom(from));
    EXPECT_THAT(EventLog(prog.end() - 2, prog.end()),
                ElementsAre(event::kEndAccessWrite, event::kAccessPause));

    const std::size_t verifyFrom = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    EXPECT_EQ(rig.panel.status, "V-OK");
    EXPECT_EQ(rig.panel.data, DumpOf64(BlockOf(PatternImage(), 0xFF)));
    EXPECT_EQ(std::vector<std::uint8_t>(rig.window.Blocks().begin(), rig.window.Blocks().end()),
              BlockOf(PatternImage(), 0xFF));
    const EventLog verify = HostSide(rig.LogFrom(verifyFrom));
    // Each of the 256 blocks: its number shown and repainted, then its dump.
    EXPECT_EQ(std::count(verify.begin(), verify.end(), event::Repaint(kStat)), 256);
    EXPECT_EQ(std::count(verify.begin(), verify.end(), event::Repaint(kData)), 256);
    EXPECT_EQ(std::count(verify.begin(), verify.end(), event::kBulkIn), 256 * 64);
    EXPECT_THAT(
        EventLog(verify.end() - 3, verify.end()),
        ElementsAre(event::Set(kStat, "V-OK"), event::kEndAccessWrite, event::kAccessPause));
}

TEST_F(MainWindowTest, ProgramAndVerifyTheRealFixture) {
    const std::filesystem::path dir =
        std::filesystem::path(AVERLIN_SHARED_DIR) / "fixtures" / "real-hex";
    if (!std::filesystem::exists(dir / "usb_uart_um.hex")) {
        GTEST_SKIP() << "shared fixture usb_uart_um.hex not found under " << dir;
    }
    rig.SelectFile(dir, "usb_uart_um.hex");
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    EXPECT_EQ(rig.panel.status, "DONE");
    const TargetImage& image = rig.window.Image();
    EXPECT_EQ(Flash(), std::vector<std::uint8_t>(image.begin(), image.end()));
    // The file starts with the bytes 80 67 30 30.
    EXPECT_THAT(std::vector<std::uint8_t>(image.begin(), image.begin() + 4),
                ElementsAre(0x80, 0x67, 0x30, 0x30));
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(rig.panel.status, "V-OK");
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST_F(MainWindowTest, VerifyReportsTheFirstDifferenceAsInTheWorkedExample) {
    SelectPatternFile();
    rig.Run(&MainWindow::Command_Program_Click);
    ASSERT_EQ(rig.panel.status, "DONE");
    // Block 0x1F, offset 0x05: the image holds 0x30 there; the chip now holds 0xFF. A later
    // difference must not be the one reported.
    rig.board.Flash()[0x07C5] = 0xFF;
    rig.board.Flash()[0x07C9] = 0x00;
    rig.board.Flash()[0x2000] ^= 0xFF;

    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(rig.panel.status, "1F?");
    std::vector<std::uint8_t> chipBlock = BlockOf(Flash(), 0x1F);
    EXPECT_EQ(rig.panel.data, DumpOf64(chipBlock) + "\r\nERR Adrs=05: 30(MEM) / FF(PSoC)");
    EXPECT_EQ(rig.window.AbortCode(), 2);
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::VerifyMismatch);
    EXPECT_TRUE(rig.host.messages.empty());

    const EventLog log = HostSide(rig.LogFrom(from));
    // No block after 0x1F is read; the report is not repainted; target access is ended.
    EXPECT_EQ(std::count(log.begin(), log.end(), event::Set(kStat, "20")), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), event::kBulkIn), 32 * 64);
    EXPECT_THAT(
        EventLog(log.end() - 4, log.end()),
        ElementsAre(event::Set(kStat, "1F?"),
                    event::Set(kData, DumpOf64(chipBlock) + "\r\nERR Adrs=05: 30(MEM) / FF(PSoC)"),
                    event::kEndAccessWrite, event::kAccessPause));

    // The next command starts afresh.
    rig.board.Flash()[0x07C5] = 0x30;
    rig.board.Flash()[0x07C9] = 0x30;
    rig.board.Flash()[0x2000] ^= 0xFF;
    rig.Run(&MainWindow::Command_Verify_Click);
    EXPECT_EQ(rig.panel.status, "V-OK");
    EXPECT_EQ(rig.window.AbortCode(), 0);
}

struct ReadCase {
    const char* typed;
    std::size_t block;
    const char* status;
};

class ReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ReadsTheTypedBlockAndShowsItsDumpFromAddressZero) {
    VirtualBoardSettings settings;
    settings.flash = PatternImage();
    WindowRig rig(settings);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    rig.view.blockText = GetParam().typed;
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_RdBlk_Click));

    const std::vector<std::uint8_t> expected = BlockOf(PatternImage(), GetParam().block);
    EXPECT_EQ(rig.panel.status, GetParam().status);
    EXPECT_EQ(rig.panel.data, DumpOf64(expected));
    EXPECT_EQ(std::vector<std::uint8_t>(rig.window.Blocks().begin(), rig.window.Blocks().end()),
              expected);
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    EventLog texts;
    for (const std::string& line : rig.LogFrom(from)) {
        if (line.starts_with("set ") || line.starts_with("repaint ")) {
            texts.push_back(line);
        }
    }
    // The status is not repainted at once; the dump is.
    EXPECT_THAT(texts, ElementsAre(event::Set(kStat, GetParam().status),
                                   event::Set(kData, DumpOf64(expected)), event::Repaint(kData)));
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ReadTest,
    testing::Values(ReadCase{"1a", 0x1A, "READ:1A"}, ReadCase{"00", 0x00, "READ:00"},
                    ReadCase{"FF", 0xFF, "READ:FF"}, ReadCase{"100", 0x00, "READ:00"},
                    ReadCase{"zz", 0x00, "READ:00"}, ReadCase{"", 0x00, "READ:00"},
                    ReadCase{"3g", 0x03, "READ:03"},
                    // Values too wide for 16 bits keep their low 8 bits.
                    ReadCase{"12345", 0x45, "READ:45"},
                    ReadCase{"abcdef0123456789C7", 0xC7, "READ:C7"}),
    [](const auto& c) { return *c.param.typed ? "Typed" + std::string(c.param.typed) : "Empty"; });

TEST_F(MainWindowTest, EraseShowsErsOkAndClearsTheChip) {
    SelectPatternFile();
    rig.Run(&MainWindow::Command_Program_Click);
    ASSERT_NE(Flash(), std::vector<std::uint8_t>(0x4000, 0x00));
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Erase_Click));
    EXPECT_EQ(rig.panel.status, "ERS-OK");
    EXPECT_EQ(Flash(), std::vector<std::uint8_t>(0x4000, 0x00));
    EXPECT_EQ(rig.board.Counts().eraseAllCalls, 2u);
    const EventLog log = HostSide(rig.LogFrom(from));
    EXPECT_THAT(
        EventLog(log.end() - 3, log.end()),
        ElementsAre(event::Set(kStat, "ERS-OK"), event::kEndAccessWrite, event::kAccessPause));
    EXPECT_EQ(std::count(log.begin(), log.end(), event::Repaint(kStat)), 0);
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
}

TEST_F(MainWindowTest, ProgramWithoutAFileSendsNothing) {
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    EXPECT_THAT(rig.LogFrom(from),
                ElementsAre(event::Message(messages::kNoFileSelected, messages::kAppCaption)));
    EXPECT_EQ(rig.panel.status, "--");
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::FileNotAccepted);
}

TEST_F(MainWindowTest, VerifyWithoutAFileEndsTargetAccessOnly) {
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_THAT(HostSide(rig.LogFrom(from)),
                ElementsAre(event::Message(messages::kNoFileSelected, messages::kAppCaption),
                            event::kEndAccessWrite, event::kAccessPause));
    EXPECT_EQ(rig.panel.status, "--");
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::FileNotAccepted);
}

TEST_F(MainWindowTest, ProgramOfAFileThatIsNotHexSendsNothing) {
    const auto dir = FreshDirectory("not_hex");
    {
        std::ofstream out(dir / "notes.txt");
        out << "hello\r\n";
    }
    rig.SelectFile(dir, "notes.txt");
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    EXPECT_THAT(rig.LogFrom(from),
                ElementsAre(event::Message(messages::kNotHexFile, messages::kAppCaption)));
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::FileNotAccepted);
}

TEST_F(MainWindowTest, ExitEndsTargetAccessClosesOnceAndEnds) {
    const std::size_t from = rig.log.size();
    EXPECT_TRUE(rig.Run(&MainWindow::Command_Exit_Click));
    EXPECT_THAT(HostSide(rig.LogFrom(from)),
                ElementsAre(event::kEndAccessWrite, event::kAccessPause, event::kClose,
                            event::End(kExitSuccess)));
    EXPECT_EQ(rig.sim.Closes(), 1u);
    EXPECT_EQ(rig.host.endCount, 1);
}

TEST_F(MainWindowTest, UnloadOnlyClosesTheBoard) {
    const std::size_t from = rig.log.size();
    EXPECT_FALSE(rig.Run(&MainWindow::Unload));
    EXPECT_THAT(rig.LogFrom(from), ElementsAre(event::kClose));
    EXPECT_EQ(rig.sim.Closes(), 1u);
    EXPECT_FALSE(rig.sim.IsOpen());
}

struct PathCase {
    const char* name;
    const char* directory;
    const char* fileName;
    const char* expected;
};

class FilePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(FilePathTest, OneSeparatorBetweenDirectoryAndName) {
    WindowRig rig;
    rig.view.listPath = GetParam().directory;
    rig.view.selectedName = GetParam().fileName;
    rig.window.File1_Click();
    const std::u8string path = rig.window.HexPath().u8string();
    EXPECT_EQ(std::string(path.begin(), path.end()), GetParam().expected);
    // The path is built on the click only.
    rig.view.listPath = "/elsewhere";
    EXPECT_TRUE(rig.window.HexPath().u8string() == path);
}

#ifdef _WIN32
const PathCase kPathCases[] = {
    {.name = "DriveRoot", .directory = "C:\\", .fileName = "a.hex", .expected = "C:\\a.hex"},
    {.name = "Folder", .directory = "C:\\work", .fileName = "a.hex", .expected = "C:\\work\\a.hex"},
    {.name = "FolderEndingInASeparator",
     .directory = "C:/work/",
     .fileName = "a.hex",
     .expected = "C:/work/a.hex"},
    {.name = "JapaneseNames",
     .directory = "C:\\データ",
     .fileName = "試作.hex",
     .expected = "C:\\データ\\試作.hex"},
};
#else
const PathCase kPathCases[] = {
    {.name = "Root", .directory = "/", .fileName = "a.hex", .expected = "/a.hex"},
    {.name = "Folder", .directory = "/work", .fileName = "a.hex", .expected = "/work/a.hex"},
    {.name = "FolderEndingInASeparator",
     .directory = "/work/",
     .fileName = "a.hex",
     .expected = "/work/a.hex"},
    {.name = "JapaneseNames",
     .directory = "/データ",
     .fileName = "試作.hex",
     .expected = "/データ/試作.hex"},
};
#endif
INSTANTIATE_TEST_SUITE_P(Paths, FilePathTest, testing::ValuesIn(kPathCases), RowName<PathCase>);

TEST_F(MainWindowTest, ProgramReadsAFileInANonAsciiDirectory) {
    const auto dir = FreshDirectory("データ");
    WriteHexFile(dir / std::filesystem::path(u8"試作.hex"),
                 {HexRecord(0x0000, {0x12, 0x34}), HexRecord(0x3FFE, {0x56, 0x78})});
    rig.SelectFile(dir, "試作.hex");
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    EXPECT_EQ(rig.panel.status, "DONE");
    EXPECT_EQ(Flash()[0x0000], 0x12);
    EXPECT_EQ(Flash()[0x0001], 0x34);
    EXPECT_EQ(Flash()[0x0002], 0x30);
    EXPECT_EQ(Flash()[0x3FFF], 0x78);
}

}  // namespace
