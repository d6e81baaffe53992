// The block observer of the main window: which commands report their blocks, in which order
// with the texts they show, and where the reports stop when a command stops at a block.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ui/window_rig.h"

namespace {

using testing::ElementsAreArray;

// Writes each report into the rig's log, between the texts the window sets.
class LoggingProgress : public BlockProgress {
public:
    explicit LoggingProgress(EventLog& log) : log_(log) {}

    void BlocksBegin() override { log_.push_back("blocks begin"); }
    void BlockBegins(std::uint32_t block) override { log_.push_back("block " + Hex(block)); }
    void BlocksEnd() override { log_.push_back("blocks end"); }

    static std::string Hex(std::uint32_t value) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", value);
        return text;
    }

private:
    EventLog& log_;
};

// The flash after PROG. of ImageRecords(); block `differs` of the file then differs from it.
std::vector<std::string> ImageRecords(int differs = -1) {
    std::vector<std::string> records;
    for (std::uint32_t address = 0; address < 0x4000; address += 32) {
        std::vector<std::uint8_t> bytes(32);
        for (std::uint32_t i = 0; i < 32; ++i) {
            bytes[i] = static_cast<std::uint8_t>((address + i) * 7u + 1u);
        }
        if (static_cast<int>(address / 64) == differs && address % 64 == 0) {
            bytes[3] ^= 0xFFu;
        }
        records.push_back(HexRecord(static_cast<std::uint16_t>(address), bytes));
    }
    return records;
}

enum class Run { kGetId, kErase, kRead, kProgram, kVerify, kDump };

struct ProgressCase {
    const char* name;
    Run run;
    // The file of PROG. and VERIFY; for VERIFY the chip holds ImageRecords() first.
    std::vector<std::string> file = {};
    VirtualBoardFaults faults = {};  // set before the command
    bool chipInserted = true;
    // The reports with the status texts around them; empty: no report at all.
    std::vector<std::string> expected = {};
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

// The reports and status texts of a command that goes through blocks 0..last.
std::vector<std::string> Blocks(bool program, std::uint32_t last, const std::string& result) {
    std::vector<std::string> lines = {"blocks begin"};
    if (program) {
        lines.push_back(event::Set(TextBox::Text_Stat, ""));
    }
    for (std::uint32_t b = 0; b <= last; ++b) {
        const std::string hex = LoggingProgress::Hex(b);
        lines.push_back("block " + hex);
        lines.push_back(event::Set(TextBox::Text_Stat, program ? hex + " " : hex));
    }
    lines.push_back("blocks end");
    lines.push_back(event::Set(TextBox::Text_Stat, result));
    return lines;
}

// The dump's reports and status texts for blocks 0..last; it shows no result of its own.
std::vector<std::string> DumpBlocks(std::uint32_t last) {
    std::vector<std::string> lines = {"blocks begin"};
    for (std::uint32_t b = 0; b <= last; ++b) {
        const std::string hex = LoggingProgress::Hex(b);
        lines.push_back("block " + hex);
        lines.push_back(event::Set(TextBox::Text_Stat, "READ:" + hex));
    }
    lines.push_back("blocks end");
    return lines;
}

VirtualBoardFaults SilentCall(std::uint32_t n) {
    VirtualBoardFaults faults;
    faults.silentCall = n;
    return faults;
}

std::vector<ProgressCase> Cases() {
    return {
        {.name = "GetIdReportsNoBlock", .run = Run::kGetId},
        {.name = "EraseReportsNoBlock", .run = Run::kErase},
        {.name = "ReadReportsNoBlock", .run = Run::kRead},
        {.name = "ProgramReportsEveryBlock",
         .run = Run::kProgram,
         .file = ImageRecords(),
         .expected = Blocks(true, 0xFF, "DONE")},
        // Five calls come before the first block's write: the fifth plus 0x42 is block 42's.
        {.name = "ProgramStopsAtTheBlockThatTimedOut",
         .run = Run::kProgram,
         .file = ImageRecords(),
         .faults = SilentCall(5 + 0x42),
         .expected = Blocks(true, 0x42, "DONE")},
        {.name = "ProgramOfAFileNotAcceptedReportsNoBlock",
         .run = Run::kProgram,
         .file = {"not a record\r\n"}},
        {.name = "ProgramWithoutChipReportsNoBlock",
         .run = Run::kProgram,
         .file = ImageRecords(),
         .chipInserted = false},
        {.name = "VerifyReportsEveryBlock",
         .run = Run::kVerify,
         .file = ImageRecords(),
         .expected = Blocks(false, 0xFF, "V-OK")},
        {.name = "VerifyStopsAtTheFirstDifference",
         .run = Run::kVerify,
         .file = ImageRecords(0x17),
         .expected = Blocks(false, 0x17, "17?")},
        {.name = "VerifyWithoutChipReportsNoBlock",
         .run = Run::kVerify,
         .file = ImageRecords(),
         .chipInserted = false},
        {.name = "DumpReportsEveryBlock", .run = Run::kDump, .expected = DumpBlocks(0xFF)},
        // Two calls (calibrate, calibration table) come before block 0's read.
        {.name = "DumpStopsAtTheBlockThatTimedOut",
         .run = Run::kDump,
         .faults = SilentCall(2 + 0x42 + 1),
         .expected = DumpBlocks(0x42)},
        {.name = "DumpWithoutChipReportsNoBlock", .run = Run::kDump, .chipInserted = false},
    };
}

class BlockProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(BlockProgressTest, ReportsComeBeforeTheTextsOfTheirBlock) {
    const ProgressCase& c = GetParam();
    VirtualBoardSettings settings;
    settings.chipInserted = c.chipInserted;
    WindowRig rig(settings);
    LoggingProgress progress(rig.log);
    rig.window.SetBlockProgress(&progress);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    const auto dir = FreshDirectory("files");
    WriteHexFile(dir / "image.hex", c.file);
    rig.SelectFile(dir, "image.hex");
    if (c.run == Run::kVerify && c.chipInserted) {
        const auto original = dir / "original.hex";
        WriteHexFile(original, ImageRecords());
        rig.SelectFile(dir, "original.hex");
        rig.Run(&MainWindow::Command_Program_Click);
        ASSERT_EQ(rig.panel.status, "DONE");
        rig.SelectFile(dir, "image.hex");
    }
    rig.board.SetFaults(c.faults);
    rig.view.blockText = "1A";

    const std::size_t from = rig.log.size();
    switch (c.run) {
        case Run::kGetId:
            rig.Run(&MainWindow::Command_GetID_Click);
            break;
        case Run::kErase:
            rig.Run(&MainWindow::Command_Erase_Click);
            break;
        case Run::kRead:
            rig.Run(&MainWindow::Command_RdBlk_Click);
            break;
        case Run::kProgram:
            rig.Run(&MainWindow::Command_Program_Click);
            break;
        case Run::kVerify:
            rig.Run(&MainWindow::Command_Verify_Click);
            break;
        case Run::kDump:
            rig.Run(&MainWindow::DumpFlash);
            break;
    }
    std::vector<std::string> seen;
    bool reported = false;
    for (const std::string& line : rig.LogFrom(from)) {
        const bool report = line.starts_with("block");
        reported = reported || report;
        if (report || line.starts_with(event::Set(TextBox::Text_Stat, ""))) {
            seen.push_back(line);
        }
    }
    if (c.expected.empty()) {
        EXPECT_FALSE(reported);
    } else {
        // The status texts before the blocks (ID, ERS-OK) are left out of the comparison.
        const auto begin = std::find(seen.begin(), seen.end(), "blocks begin");
        EXPECT_THAT(std::vector<std::string>(begin, seen.end()), ElementsAreArray(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, BlockProgressTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ProgressCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
