// A whole program-and-verify of the 16 KB flash on the virtual board, and what it costs the model.
// The transfers are recorded and replayed into a fresh board, so the figure printed is the
// model's own CPU time, without the test host's string work. No assertion is made on time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "support/recording_channel.h"
#include "support/wire_host.h"

namespace {

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

TEST(ProgramAndVerify, WritesAndReadsBackAllSixteenKilobytes) {
    std::mt19937 random(20261220);
    Bytes image(kSimFlashBytes);
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(random());
    }
    VirtualBoardSettings settings;
    settings.flash.assign(kSimFlashBytes, 0xA5);
    settings.noiseSeed = 7;

    const double hostStart = CpuSeconds();
    WireHost host(settings);
    RecordingChannel recorder(host.channel);
    host.Route(recorder);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.ReadId().ok);
    ASSERT_TRUE(host.Erase());
    for (std::size_t block = 0; block < 256; ++block) {
        ASSERT_TRUE(host.ProgramBlock(static_cast<std::uint8_t>(block),
                                      std::span<const std::uint8_t, 64>(&image[block * 64], 64)))
            << block;
    }
    host.EndAccess();
    ASSERT_TRUE(std::equal(image.begin(), image.end(), host.board.Flash().begin()));
    ASSERT_TRUE(host.Initialize());
    std::size_t mismatches = 0;
    for (std::size_t block = 0; block < 256; ++block) {
        const auto back = host.ReadBlock(static_cast<std::uint8_t>(block));
        mismatches += std::equal(back.begin(), back.end(), &image[block * 64]) ? 0u : 1u;
    }
    host.EndAccess();
    const double hostSeconds = CpuSeconds() - hostStart;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(host.board.Counts().writeBlockCalls, 256u);
    EXPECT_EQ(host.board.Counts().readBlockCalls, 256u);
    EXPECT_EQ(host.board.Counts().rejectedCalls, 0u);
    if (const auto* fx2 = dynamic_cast<const Fx2Board*>(&host.board)) {
        EXPECT_EQ(fx2->Complaints(), 0u) << "every register access as the FX2 takes it";
    }

    // The same transfers again, straight into fresh boards; the best of three runs is the figure.
    std::vector<RecordedCall> transfers = recorder.Calls();
    std::erase_if(transfers, [](const RecordedCall& c) { return !c.IsTransfer(); });
    double modelSeconds = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto board = MakeBoardUnderTest(settings);
        VirtualBoard& replay = *board;
        std::vector<std::uint8_t> scratch(4096);
        std::size_t differing = 0;
        const double modelStart = CpuSeconds();
        for (RecordedCall& t : transfers) {
            std::uint32_t got = 0;
            bool ok = false;
            switch (t.kind) {
                case RecordedCall::Kind::kVendorRequest:
                    ok = replay.ControlTransfer(t.Setup(), t.sent, got);
                    break;
                case RecordedCall::Kind::kBulkWrite:
                    ok = replay.BulkOut(2, t.sent);
                    break;
                case RecordedCall::Kind::kBulkRead:
                    ok = replay.BulkIn(3, std::span(scratch).first(t.length), got);
                    break;
                case RecordedCall::Kind::kOpen:
                case RecordedCall::Kind::kClose:
                    break;
            }
            differing += ok == (t.result != 0) ? 0u : 1u;
        }
        modelSeconds = std::min(modelSeconds, CpuSeconds() - modelStart);
        EXPECT_EQ(differing, 0u);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), replay.Flash().begin()));
        EXPECT_EQ(replay.Counts().clockEdges, host.board.Counts().clockEdges);
    }
    std::printf(
        "program and verify of 16 KB: %zu transfers, %u clock edges; model %.4f s CPU, "
        "with the test host %.4f s CPU\n",
        transfers.size(), host.board.Counts().clockEdges, modelSeconds, hostSeconds);
}

}  // namespace
