// The window's commands with the send and read waveforms of another ISSP rate, on the virtual
// board, whose chip takes bits no quicker than its shortest bit period: the described rate and
// 500 kHz program and verify; a faster clock than the chip follows never ends in a success.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/issp_clock.h"
#include "support/case_name.h"
#include "ui/window_rig.h"

namespace {

constexpr std::uint32_t kBlocks = 8;  // enough for every kind of exchange, quick on both boards

std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(kBlocks * 64);
    for (std::size_t a = 0; a < image.size(); ++a) {
        image[a] = static_cast<std::uint8_t>((a * 151u + 7u) ^ (a >> 3));
    }
    return image;
}

enum class Expect {
    kWorks,      // GET ID shows 0A, PROG. programs, VERIFY finds the chip as the image
    kIdShifted,  // the sends pass, the reads sample too early: ID 05, VERIFY finds differences
    kTimesOut,   // the chip misses the sends' edges: it never answers
};

struct RateRow {
    const char* name;
    std::uint32_t khz;  // 0: the described waveforms
    std::uint32_t shortestBitNs;
    Expect expect;
};

class IsspRate : public testing::TestWithParam<RateRow> {};

TEST_P(IsspRate, ProgramsAndVerifiesOnlyWhenTheChipFollowsTheClock) {
    const RateRow& row = GetParam();
    VirtualBoardSettings settings;
    settings.shortestBitNs = row.shortestBitNs;
    WindowRig rig(settings);
    if (row.khz != 0) {
        const std::optional<IsspWaveforms> waveforms = IsspWaveformsForKhz(row.khz);
        ASSERT_TRUE(waveforms.has_value());
        rig.window.SetIsspWaveforms(*waveforms);
    }
    rig.window.SetBlockCount(kBlocks);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    const std::vector<std::uint8_t> image = Image();
    std::vector<std::string> records;
    for (std::size_t a = 0; a < image.size(); a += 16) {
        records.push_back(HexRecord(static_cast<std::uint16_t>(a),
                                    {image.begin() + static_cast<std::ptrdiff_t>(a),
                                     image.begin() + static_cast<std::ptrdiff_t>(a + 16)}));
    }
    const auto dir = FreshDirectory("rate");
    WriteHexFile(dir / "image.hex", records);
    rig.SelectFile(dir, "image.hex");

    ASSERT_FALSE(rig.Run(&MainWindow::Command_GetID_Click));
    const CommandOutcome id = rig.window.LastOutcome();
    const std::optional<std::uint8_t> shownId = rig.window.SiliconId();
    ASSERT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    const CommandOutcome program = rig.window.LastOutcome();
    ASSERT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    const CommandOutcome verify = rig.window.LastOutcome();
    const auto flash = rig.board.Flash();
    const bool chipHoldsImage = std::equal(image.begin(), image.end(), flash.begin());
    if (verify == CommandOutcome::Done) {
        EXPECT_TRUE(chipHoldsImage) << "VERIFY passed a chip that differs from the image";
    }
    const VirtualBoardCounts& counts = rig.board.Counts();
    switch (row.expect) {
        case Expect::kWorks:
            EXPECT_EQ(id, CommandOutcome::Done);
            EXPECT_EQ(shownId, std::optional<std::uint8_t>(0x0A));
            EXPECT_EQ(program, CommandOutcome::Done);
            EXPECT_EQ(verify, CommandOutcome::Done);
            EXPECT_EQ(rig.panel.status, "V-OK");
            EXPECT_TRUE(chipHoldsImage);
            EXPECT_EQ(counts.quickEdges, 0u);
            EXPECT_EQ(counts.earlySamples, 0u);
            break;
        case Expect::kIdShifted:
            EXPECT_EQ(id, CommandOutcome::Done);
            EXPECT_EQ(shownId, std::optional<std::uint8_t>(0x05));
            EXPECT_EQ(verify, CommandOutcome::VerifyMismatch);
            EXPECT_GT(counts.earlySamples, 0u);
            break;
        case Expect::kTimesOut:
            EXPECT_EQ(id, CommandOutcome::TargetTimeout);
            EXPECT_EQ(program, CommandOutcome::TargetTimeout);
            EXPECT_EQ(verify, CommandOutcome::TargetTimeout);
            EXPECT_EQ(counts.launches, 0u);
            EXPECT_GT(counts.quickEdges, 0u);
            break;
    }
}

// The chip's default shortest bit period is 1 us: each half of a bit at least 500 ns. At
// 1,000 kHz the read's high time is 23 of 48 cycles (479 ns); at 1,500 kHz the send's low time
// 17 of 32 (354 ns).
INSTANTIATE_TEST_SUITE_P(
    Rates, IsspRate,
    testing::Values(RateRow{"Described", 0, kSimShortestBitNs, Expect::kWorks},
                    RateRow{"Rate250kHz", 250, kSimShortestBitNs, Expect::kWorks},
                    RateRow{"Rate500kHz", 500, kSimShortestBitNs, Expect::kWorks},
                    RateRow{"Rate1000kHz", 1000, kSimShortestBitNs, Expect::kIdShifted},
                    RateRow{"Rate1500kHz", 1500, kSimShortestBitNs, Expect::kTimesOut},
                    RateRow{"Rate3000kHz", 3000, kSimShortestBitNs, Expect::kTimesOut},
                    // A chip that takes 2.5 us bits cannot follow 500 kHz; one of 600 ns 1,500.
                    RateRow{"Rate500kHzSlowChip", 500, 2500, Expect::kTimesOut},
                    RateRow{"Rate1500kHzQuickChip", 1500, 600, Expect::kWorks}),
    RowName<RateRow>);

}  // namespace
