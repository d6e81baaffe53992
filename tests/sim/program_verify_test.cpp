// A whole program-and-verify of the 16 KB flash on the virtual board, and what it costs the model.
// The transfers are recorded and replayed into a fresh board, so the figure printed is the
// model's own CPU time, without the test host's string work. No assertion is made on time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "board/forwarding_channel.h"
#include "wire_host.h"

namespace {

// One transfer as it reached the board, with the board's answer.
struct Transfer {
    enum class Kind { kControl, kBulkOut, kBulkIn } kind;
    SetupPacket setup{};
    Bytes bytes;  // the data stage or bulk bytes sent; the buffer size for a bulk read
    bool ok = false;
};

// Passes every call on to the SimChannel and keeps a copy of it.
class RecordingChannel : public ForwardingChannel {
public:
    using ForwardingChannel::ForwardingChannel;

    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        Transfer t{Transfer::Kind::kControl,
                   MakeSetupPacket(direction, recipient, request, value, index, length),
                   Bytes(buffer, buffer + length)};
        const std::int32_t result = ForwardingChannel::VendorRequest(
            handle, direction, recipient, request, value, index, buffer, length, bytesReturned);
        t.ok = result != 0;
        log.push_back(std::move(t));
        return result;
    }
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override {
        const std::int32_t result =
            ForwardingChannel::BulkWrite(handle, pipe, buffer, length, bytesReturned);
        log.push_back({Transfer::Kind::kBulkOut, {}, Bytes(buffer, buffer + length), result != 0});
        return result;
    }
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override {
        const std::int32_t result =
            ForwardingChannel::BulkRead(handle, pipe, buffer, length, bytesReturned);
        log.push_back({Transfer::Kind::kBulkIn, {}, Bytes(length, 0), result != 0});
        return result;
    }

    std::vector<Transfer> log;
};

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
    double modelSeconds = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto board = MakeBoardUnderTest(settings);
        VirtualBoard& replay = *board;
        std::vector<std::uint8_t> scratch(4096);
        std::size_t differing = 0;
        const double modelStart = CpuSeconds();
        for (Transfer& t : recorder.log) {
            std::uint32_t got = 0;
            bool ok = false;
            switch (t.kind) {
                case Transfer::Kind::kControl:
                    ok = replay.ControlTransfer(t.setup, t.bytes, got);
                    break;
                case Transfer::Kind::kBulkOut:
                    ok = replay.BulkOut(2, t.bytes);
                    break;
                case Transfer::Kind::kBulkIn:
                    ok = replay.BulkIn(3, std::span(scratch).first(t.bytes.size()), got);
                    break;
            }
            differing += ok == t.ok ? 0u : 1u;
        }
        modelSeconds = std::min(modelSeconds, CpuSeconds() - modelStart);
        EXPECT_EQ(differing, 0u);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), replay.Flash().begin()));
        EXPECT_EQ(replay.Counts().clockEdges, host.board.Counts().clockEdges);
    }
    std::printf(
        "program and verify of 16 KB: %zu transfers, %u clock edges; model %.4f s CPU, "
        "with the test host %.4f s CPU\n",
        recorder.log.size(), host.board.Counts().clockEdges, modelSeconds, hostSeconds);
}

}  // namespace
