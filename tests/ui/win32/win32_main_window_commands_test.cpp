// The Win32 window on the virtual board, driven by window messages: choosing a file with the
// drive, directory and file lists, the commands, and closing the window.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "win32_rig.h"

namespace {

using layout::ControlId;

// The dump line of 16 bytes of one value at `address`, as Text_BrdDat shows it.
std::string FilledDumpLine(const char* address, const char* hex2) {
    std::string line = std::string(address) + " ";
    for (int i = 0; i < 16; ++i) {
        line += hex2;
        line += i == 7 ? "-" : (i == 15 ? "\r\n" : " ");
    }
    return line;
}

class Win32WindowCommandsTest : public testing::Test {
protected:
    explicit Win32WindowCommandsTest(VirtualBoardSettings settings = {})
        : rig(std::move(settings)) {}

    void SetUp() override {
        std::filesystem::create_directory(japaneseFolder);
        WriteFile(japaneseFolder + L"\\" + japaneseFile, exampleHex);
        rig.Start();
    }

    // Opens the Japanese folder in Dir1 and clicks the example there in File1.
    void ChooseExample() {
        rig.ClickEntry(ControlId::Dir1, kJapaneseFolder, true);
        rig.ClickEntry(ControlId::File1, japaneseFile);
    }

    static constexpr const wchar_t* kJapaneseFolder = L"\u65E5\u672C\u8A9E";  // 日本語
    const std::string exampleHex = ExampleHex();  // read before the work folder is entered
    WorkFolder folder;
    const std::wstring japaneseFolder = folder.Path() + L"\\" + kJapaneseFolder;
    const std::wstring japaneseFile = L"\u30D1\u30BF\u30FC\u30F3.hex";  // パターン.hex
    Win32Rig rig;
};

TEST_F(Win32WindowCommandsTest, OpeningAFolderInDir1MovesFile1AndAClickSetsThePath) {
    EXPECT_TRUE(rig.Entries(ControlId::File1).empty());
    ChooseExample();
    EXPECT_EQ(rig.Selected(ControlId::Dir1), kJapaneseFolder);
    EXPECT_EQ(rig.Entries(ControlId::File1), std::vector<std::wstring>{japaneseFile});
    EXPECT_EQ(rig.Selected(ControlId::File1), japaneseFile);
    EXPECT_EQ(rig.window.Window().HexPath().wstring(), japaneseFolder + L"\\" + japaneseFile);
}

TEST_F(Win32WindowCommandsTest, ASingleClickOnAFolderOnlySelectsIt) {
    rig.ClickEntry(ControlId::Dir1, kJapaneseFolder);
    EXPECT_EQ(rig.Selected(ControlId::Dir1), kJapaneseFolder);
    EXPECT_TRUE(rig.Entries(ControlId::File1).empty());
    EXPECT_EQ(rig.window.FileListPath(), Utf8(folder.Path()));
}

TEST_F(Win32WindowCommandsTest, AFileAtADrivesRootIsJoinedWithOneBackslash) {
    const std::wstring root = folder.Path().substr(0, 3);
    const std::wstring name = L"averlin-root-" + std::to_wstring(GetCurrentProcessId()) + L".hex";
    WriteFile(root + name, exampleHex);
    if (!std::filesystem::exists(root + name)) {
        GTEST_SKIP() << "cannot write to " << Utf8(root);
    }
    rig.ClickEntry(ControlId::Dir1, root, true);
    rig.ClickEntry(ControlId::File1, name);
    std::filesystem::remove(root + name);
    EXPECT_EQ(rig.window.FileListPath(), Utf8(root));
    EXPECT_EQ(rig.window.Window().HexPath().wstring(), root + name);
}

TEST_F(Win32WindowCommandsTest, ChoosingAnotherDriveMovesDir1ThenFile1AndBackAgain) {
    const std::wstring home = folder.Path().substr(0, 3);
    std::wstring other;
    for (const std::wstring& entry : rig.Entries(ControlId::Drive1)) {
        const std::wstring root = {static_cast<wchar_t>(std::towupper(entry.at(2))), L':', L'\\'};
        if (root != home && std::filesystem::is_directory(root)) {
            other = root;
        }
    }
    if (other.empty()) {
        GTEST_SKIP() << "no second readable drive";
    }
    rig.ClickEntry(ControlId::Dir1, kJapaneseFolder, true);
    rig.ChooseDrive(other);
    EXPECT_EQ(rig.Entries(ControlId::Dir1).front(), other);
    EXPECT_EQ(rig.Selected(ControlId::Dir1), other);
    EXPECT_EQ(rig.window.FileListPath(), Utf8(other));
    // Back on the first drive, the lists return to the folder last shown there.
    rig.ChooseDrive(home);
    EXPECT_EQ(rig.Selected(ControlId::Dir1), kJapaneseFolder);
    EXPECT_EQ(rig.Entries(ControlId::File1), std::vector<std::wstring>{japaneseFile});
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST_F(Win32WindowCommandsTest, AFolderThatCannotBeReadIsNamedAndTheListsStay) {
    const std::wstring gone = japaneseFolder + L"\\gone";
    std::filesystem::create_directory(gone);
    ChooseExample();
    const std::vector<std::wstring> folders = rig.Entries(ControlId::Dir1);
    std::filesystem::remove(gone);
    rig.ClickEntry(ControlId::Dir1, L"gone", true);
    EXPECT_EQ(rig.host.messages,
              (std::vector<RecordingHost::Message>{
                  {std::string(messages::kCannotReadFolder) + "\r\n" + Utf8(gone),
                   std::string(messages::kAppCaption)}}));
    EXPECT_EQ(rig.Entries(ControlId::Dir1), folders);
    // Dir1 highlights the folder the lists show, not the one that could not be opened.
    EXPECT_EQ(rig.Selected(ControlId::Dir1), kJapaneseFolder);
    EXPECT_EQ(rig.Entries(ControlId::File1), std::vector<std::wstring>{japaneseFile});
    EXPECT_EQ(rig.Selected(ControlId::File1), japaneseFile);
    EXPECT_EQ(rig.window.FileListPath(), Utf8(japaneseFolder));
}

// A drive of Drive1 whose root holds nothing at all (no "." entries there either); empty when
// the machine has none (the Windows test stage maps one).
std::wstring EmptyDrive(const std::vector<std::wstring>& entries) {
    for (const std::wstring& entry : entries) {
        const std::wstring root = {static_cast<wchar_t>(std::towupper(entry.at(2))), L':', L'\\'};
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((root + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
        } else if (GetLastError() == ERROR_FILE_NOT_FOUND &&
                   (GetFileAttributesW(root.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                   GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return root;
        }
    }
    return {};
}

TEST_F(Win32WindowCommandsTest, AnEmptyDriveIsShownEmptyAndNotReportedUnreadable) {
    const std::wstring empty = EmptyDrive(rig.Entries(ControlId::Drive1));
    if (empty.empty()) {
        GTEST_SKIP() << "no drive with an empty root";
    }
    rig.ChooseDrive(empty);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.Entries(ControlId::Dir1), std::vector<std::wstring>{empty});
    EXPECT_TRUE(rig.Entries(ControlId::File1).empty());
    EXPECT_EQ(rig.window.FileListPath(), Utf8(empty));
}

TEST_F(Win32WindowCommandsTest, ProgramWithoutAFileShowsTheMessageAndSendsNothing) {
    const VirtualBoardCounts before = rig.board.Counts();
    rig.Click(ControlId::Command_Program);
    EXPECT_EQ(rig.host.messages,
              (std::vector<RecordingHost::Message>{
                  {std::string(messages::kNoFileSelected), std::string(messages::kAppCaption)}}));
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "--");
    EXPECT_EQ(rig.board.Counts().vendorRequests, before.vendorRequests);
    EXPECT_EQ(rig.board.Counts().bulkWrites, before.bulkWrites);
}

TEST_F(Win32WindowCommandsTest, ProgramThenVerifyOfTheChosenFile) {
    ChooseExample();
    rig.Click(ControlId::Command_Program);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "DONE");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "ChipID = 0A");
    const auto flash = rig.board.Flash();
    for (std::size_t a = 0; a < 64; ++a) {
        EXPECT_EQ(flash[a], a) << a;  // the first record: 00 01 02 ... 3F
    }
    EXPECT_EQ(flash[0x3FC0], 0xDE);
    EXPECT_EQ(flash[0x3FC1], 0xAD);
    EXPECT_EQ(flash[0x0200], 0x30);  // no record covers it

    rig.Click(ControlId::Command_Verify);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "V-OK");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat),
              "0000 DE AD BE EF DE AD BE EF-DE AD BE EF DE AD BE EF\r\n"
              "0010 DE AD BE EF DE AD BE EF-DE AD BE EF DE AD BE EF\r\n"
              "0020 DE AD BE EF DE AD BE EF-DE AD BE EF DE AD BE EF\r\n"
              "0030 DE AD BE EF DE AD BE EF-DE AD BE EF DE AD BE EF\r\n");
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST_F(Win32WindowCommandsTest, VerifyOfAChipThatDiffersNamesTheFirstDifference) {
    ChooseExample();
    rig.Click(ControlId::Command_Program);
    rig.board.Flash()[0x07C5] = 0xFF;  // block 1F, offset 05
    rig.Click(ControlId::Command_Verify);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "1F?");
    const std::string data = rig.Text(ControlId::Text_BrdDat);
    const std::string tail = "\r\n\r\nERR Adrs=05: 30(MEM) / FF(PSoC)";
    ASSERT_GE(data.size(), tail.size());
    EXPECT_EQ(data.substr(data.size() - tail.size()), tail);
}

struct TypedBlock {
    const wchar_t* typed;
    const char* status;
    const char* firstByte;  // every byte of the block read holds it
};

class Win32ReadTest : public Win32WindowCommandsTest,
                      public testing::WithParamInterface<TypedBlock> {
protected:
    static VirtualBoardSettings ChipWithTwoBlocks() {
        VirtualBoardSettings settings;
        settings.flash.assign(0x1A * 64 + 64, 0x00);
        std::fill_n(settings.flash.begin(), 64, 0xA5);              // block 00
        std::fill_n(settings.flash.begin() + 0x1A * 64, 64, 0x5A);  // block 1A
        return settings;
    }
    Win32ReadTest() : Win32WindowCommandsTest(ChipWithTwoBlocks()) {}
};

TEST_P(Win32ReadTest, ReadsTheTypedBlockAndShowsItsDump) {
    rig.TypeBlockNumber(GetParam().typed);
    rig.Click(ControlId::Command_RdBlk);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), GetParam().status);
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), FilledDumpLine("0000", GetParam().firstByte) +
                                                    FilledDumpLine("0010", GetParam().firstByte) +
                                                    FilledDumpLine("0020", GetParam().firstByte) +
                                                    FilledDumpLine("0030", GetParam().firstByte));
    EXPECT_TRUE(rig.host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Typed, Win32ReadTest,
                         testing::Values(TypedBlock{L"1a", "READ:1A", "5A"},
                                         TypedBlock{L"100", "READ:00", "A5"},
                                         TypedBlock{L"zz", "READ:00", "A5"},
                                         TypedBlock{L"1B", "READ:1B", "00"}),
                         [](const auto& c) {
                             std::string name = "Typed";
                             for (const wchar_t* w = c.param.typed; *w != L'\0'; ++w) {
                                 name += static_cast<char>(*w);  // the cases type ASCII only
                             }
                             return name;
                         });

TEST_F(Win32WindowCommandsTest, GetIdShowsTheChipsIdInBothBoxes) {
    rig.Click(ControlId::Command_GetID);
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "ID:0A");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "ChipID = 0A");
}

TEST_F(Win32WindowCommandsTest, ClosingTheWindowClosesTheBoardOnceAndNothingElse) {
    const VirtualBoardCounts before = rig.board.Counts();
    const std::uint8_t port0 = rig.board.PioPort(0);
    ASSERT_EQ(rig.channel.Closes(), 0u);
    SendMessageW(rig.window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(rig.window.Handle(), nullptr);
    EXPECT_EQ(rig.channel.Closes(), 1u);
    EXPECT_EQ(rig.board.Counts().vendorRequests, before.vendorRequests);
    EXPECT_EQ(rig.board.PioPort(0), port0);
    MSG quit{};
    EXPECT_NE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), FALSE)
        << "the program ends with its window";
}

}  // namespace
