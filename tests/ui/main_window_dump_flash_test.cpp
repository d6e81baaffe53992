// The command line's dump on the window: all 256 blocks in one target access, as VERIFY reads
// them, and what it leaves when a block times out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/window_rig.h"

namespace {

std::vector<std::uint8_t> Chip() {
    std::vector<std::uint8_t> flash(kSimFlashBytes);
    for (std::size_t a = 0; a < flash.size(); ++a) {
        flash[a] = static_cast<std::uint8_t>(a * 11u + a / 64u + 3u);
    }
    return flash;
}

std::ptrdiff_t Count(const EventLog& log, const std::string& line) {
    return std::count(log.begin(), log.end(), line);
}

TEST(DumpFlash, ReadsEveryBlockInOneTargetAccess) {
    VirtualBoardSettings settings;
    settings.flash = Chip();
    WindowRig rig(settings);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    const std::size_t from = rig.log.size();
    ASSERT_FALSE(rig.Run(&MainWindow::DumpFlash));

    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    const EventLog log = HostSide(rig.LogFrom(from));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), event::kBeginAccessWrite);
    // Port 0 goes to 0x00 to begin the access and once more as the launch releases it.
    EXPECT_EQ(Count(log, event::kBeginAccessWrite), 2);
    EXPECT_EQ(Count(log, event::Port0(0x04)), 1) << "one launch";
    EXPECT_EQ(Count(log, event::kEndAccessWrite), 1);
    EXPECT_EQ(log.back(), event::kAccessPause);
    EXPECT_EQ(Count(log, event::kAccessPause), 2);
    EXPECT_EQ(Count(log, event::kPollPause), 0);
    EXPECT_EQ(rig.board.Counts().launches, 1u) << "one InitializeTarget";
    EXPECT_EQ(rig.board.Counts().readBlockCalls, 256u);
    EXPECT_EQ(Count(log, event::kBulkIn), 256 * 64);

    const std::vector<std::uint8_t> chip = Chip();
    EXPECT_TRUE(std::equal(chip.begin(), chip.end(), rig.window.DumpedImage().begin(),
                           rig.window.DumpedImage().end()));
    EXPECT_EQ(rig.panel.status, "READ:FF");
    EXPECT_EQ(rig.panel.data, DumpOf64(BlockOf(chip, 0xFF)));
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST(DumpFlash, StopsAtATimeOutAndKeepsTheBlocksBefore) {
    VirtualBoardSettings settings;
    settings.flash = Chip();
    WindowRig rig(settings);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    // Calibrate and the calibration table come first, then one read-block call per block.
    VirtualBoardFaults faults;
    faults.silentCall = 2 + 0x42 + 1;
    rig.board.SetFaults(faults);
    const std::size_t from = rig.log.size();
    ASSERT_FALSE(rig.Run(&MainWindow::DumpFlash));

    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::TargetTimeout);
    EXPECT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.board.Counts().readBlockCalls, 0x43u);
    EXPECT_EQ(rig.panel.status, "READ:42");
    const std::vector<std::uint8_t> chip = Chip();
    const TargetImage& dumped = rig.window.DumpedImage();
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 0x42 * 64, dumped.begin()));
    EXPECT_TRUE(std::all_of(dumped.begin() + 0x42 * 64, dumped.end(), [](std::uint8_t b) {
        return b == 0;
    })) << "nothing read from the block that timed out on";
    const EventLog log = HostSide(rig.LogFrom(from));
    EXPECT_EQ(Count(log, event::Port0(0x04)), 1) << "one launch";
    EXPECT_EQ(Count(log, event::kAccessPause), 2);
    EXPECT_EQ(log.back(), event::kAccessPause);
}

}  // namespace
