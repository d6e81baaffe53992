// What the virtual chip decodes while the window programs and verifies a whole image: the
// launches, the supervisory calls with their arguments, the block data written and read, the
// bytes the chip answers. The expected log is put together here from what each command must do to
// the chip, not from the product's tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/chip_log_compare.h"
#include "ui/window_rig.h"

namespace {

constexpr std::uint8_t kCalibrate = 0x08;
constexpr std::uint8_t kTableRead = 0x06;
constexpr std::uint8_t kEraseAll = 0x05;
constexpr std::uint8_t kWriteBlock = 0x02;
constexpr std::uint8_t kReadBlock = 0x01;
constexpr std::uint8_t kCalibrationTable = 1;
constexpr std::uint8_t kIdTable = 0;
constexpr std::uint8_t kBlockPointer = 0x20;  // SRAM 0x20..0x5F holds a block's bytes
constexpr std::uint8_t kErasePointer = 0x80;
constexpr std::uint8_t kSiliconId = 0x0A;

ChipEvent Event(ChipEventKind kind, std::uint8_t address = 0, std::uint8_t data = 0,
                std::uint8_t pointer = 0) {
    ChipEvent e;
    e.kind = kind;
    e.address = address;
    e.data = data;
    e.pointer = pointer;
    return e;
}
ChipEvent Call(std::uint8_t function, std::uint8_t number, std::uint8_t pointer) {
    return Event(ChipEventKind::kCall, function, number, pointer);
}
ChipEvent Block(ChipEventKind kind, std::size_t block, const std::vector<std::uint8_t>& image) {
    ChipEvent e;
    e.kind = kind;
    e.block = static_cast<std::uint8_t>(block);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(64 * block), 64, e.bytes.begin());
    return e;
}

// The main path: what changes the flash or leaves the chip, and the block data in SRAM.
bool MainPath(const ChipEvent& e) {
    const bool blockSram = e.kind == ChipEventKind::kSramWrite && e.address >= kBlockPointer &&
                           e.address < kBlockPointer + 64;
    return blockSram ||
           (e.kind != ChipEventKind::kSramWrite && e.kind != ChipEventKind::kRegisterWrite &&
            e.kind != ChipEventKind::kIdleBits);
}

// The initialisation every target access begins with: the launch, calibration, its table.
void ExpectInitialisation(ChipLog& log) {
    log.push_back(Event(ChipEventKind::kLaunch));
    log.push_back(Call(kCalibrate, 0x00, kBlockPointer));  // SRAM was cleared by the power-off
    log.push_back(Call(kTableRead, kCalibrationTable, kBlockPointer));
}

ChipLog ExpectedProgramAndVerify(const std::vector<std::uint8_t>& image) {
    ChipLog log;
    ExpectInitialisation(log);
    log.push_back(Call(kTableRead, kIdTable, kBlockPointer));
    log.push_back(Event(ChipEventKind::kByteRead, 0xF8, 0x00));
    log.push_back(Event(ChipEventKind::kByteRead, 0xF9, kSiliconId));
    log.push_back(Call(kEraseAll, 0x00, kErasePointer));
    log.push_back(Event(ChipEventKind::kErased));
    for (std::size_t b = 0; b < 256; ++b) {
        for (std::size_t i = 0; i < 64; ++i) {
            log.push_back(Event(ChipEventKind::kSramWrite, static_cast<std::uint8_t>(0x20 + i),
                                image[64 * b + i]));
        }
        log.push_back(Call(kWriteBlock, static_cast<std::uint8_t>(b), kBlockPointer));
        log.push_back(Block(ChipEventKind::kBlockWritten, b, image));
    }
    ExpectInitialisation(log);
    for (std::size_t b = 0; b < 256; ++b) {
        log.push_back(Call(kReadBlock, static_cast<std::uint8_t>(b), kBlockPointer));
        log.push_back(Block(ChipEventKind::kBlockRead, b, image));
        for (std::size_t i = 0; i < 64; ++i) {
            log.push_back(Event(ChipEventKind::kByteRead, static_cast<std::uint8_t>(0x20 + i),
                                image[64 * b + i]));
        }
    }
    return log;
}

std::vector<std::uint8_t> RandomImage() {
    std::mt19937 random(20270104);
    std::vector<std::uint8_t> image(0x4000);
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(random());
    }
    return image;
}

std::vector<std::string> Records(const std::vector<std::uint8_t>& image) {
    std::vector<std::string> records;
    for (std::size_t a = 0; a < image.size(); a += 16) {
        records.push_back(HexRecord(
            static_cast<std::uint16_t>(a),
            std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(a),
                                      image.begin() + static_cast<std::ptrdiff_t>(a + 16))));
    }
    return records;
}

VirtualBoardSettings LoggingChip() {
    VirtualBoardSettings settings;
    settings.keepChipLog = true;
    settings.noiseSeed = 3;
    return settings;
}

TEST(DecodedLogTest, ProgramAndVerifyLeaveTheExpectedMainPath) {
    const std::vector<std::uint8_t> image = RandomImage();
    WindowRig rig(LoggingChip());
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    const auto dir = FreshDirectory("image");
    WriteHexFile(dir / "image.hex", Records(image));
    rig.SelectFile(dir, "image.hex");
    ASSERT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    ASSERT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(rig.panel.status, "V-OK");

    EXPECT_TRUE(SameChipLog(ExpectedProgramAndVerify(image),
                            ChipEventsWhere(rig.board.ChipEvents(), MainPath)));
    // Every call was accepted, and its registers and keys were written before it.
    EXPECT_EQ(rig.board.Counts().rejectedCalls, 0u);
    EXPECT_GT(
        ChipEventsWhere(rig.board.ChipEvents(),
                        [](const ChipEvent& e) { return e.kind == ChipEventKind::kRegisterWrite; })
            .size(),
        0u);
}

TEST(DecodedLogTest, TheLogIsKeptOnlyWhenAsked) {
    WindowRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ASSERT_FALSE(rig.Run(&MainWindow::Command_GetID_Click));
    EXPECT_TRUE(rig.board.ChipEvents().empty());
    EXPECT_GT(rig.board.Counts().vectors, 0u);
}

}  // namespace
