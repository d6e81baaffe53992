// The GPIF: the three waveforms as loaded at start-up, the FIFOs behind the bulk pipes, and what a
// wrong descriptor byte does.

#include <gtest/gtest.h>

#include <vector>

#include "support/wire_host.h"

namespace {

std::uint32_t Edges(const WireHost& host) {
    return host.board.Counts().clockEdges;
}

TEST(Gpif, AWriteClocksOneEdgePerWordAndEndsWhenAllWordsAreIn) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(0x10, 3, 0));
    EXPECT_FALSE(host.DoneFlag()) << "waiting for its words";
    ASSERT_TRUE(host.BulkOut(Bits("10")));
    EXPECT_EQ(Edges(host), 2u);
    EXPECT_FALSE(host.DoneFlag());
    ASSERT_TRUE(host.BulkOut(Bits("1")));
    EXPECT_EQ(Edges(host), 3u);
    EXPECT_TRUE(host.DoneFlag());
}

TEST(Gpif, ASendWaitsInItsFirstStateWhileRdy0IsHighAndGoesOnWhenItFalls) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x02));
    ASSERT_TRUE(host.In(0x10, 3, 0));
    ASSERT_TRUE(host.BulkOut(Bits("101")));
    EXPECT_EQ(Edges(host), 0u);
    EXPECT_FALSE(host.DoneFlag());
    ASSERT_TRUE(host.Port(0, 0x03)) << "bit 0 is not connected";
    EXPECT_EQ(Edges(host), 0u);
    ASSERT_TRUE(host.Port(0, 0x01));
    EXPECT_EQ(Edges(host), 3u);
    EXPECT_TRUE(host.DoneFlag());
}

TEST(Gpif, AStopEndsTheWaitAndRdy0FallingAfterwardsClocksNothing) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x06));
    ASSERT_TRUE(host.In(0x10, 2, 0));
    ASSERT_TRUE(host.BulkOut(Bits("11")));
    ASSERT_TRUE(host.In(0x07, 0, 0));
    EXPECT_TRUE(host.DoneFlag());
    ASSERT_TRUE(host.Port(0, 0x00));
    EXPECT_EQ(Edges(host), 0u);
}

TEST(Gpif, OnlyTheSendAsksRdy0) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x02));
    ASSERT_TRUE(host.In(0x12, 12, 0));
    EXPECT_TRUE(host.DoneFlag()) << "the read's decision goes to idle either way";
    EXPECT_EQ(Edges(host), 12u);
    ASSERT_TRUE(host.In(0x08, 0, 0, 0));
    EXPECT_FALSE(host.Poll()) << "the single write waits for the chip's line, not for RDY0";
    EXPECT_GT(Edges(host), 12u);
}

struct FeedCase {
    const char* name;
    int words;                        // the trigger's count
    std::vector<std::size_t> chunks;  // bulk write lengths in bytes
    std::vector<bool> accepted;       // the board's answer to each
    bool done;
};

class BulkFeed : public testing::TestWithParam<FeedCase> {};

TEST_P(BulkFeed, TakesAWriteOnlyWhenTheTransferStillNeedsItsWords) {
    const FeedCase& row = GetParam();
    if (Fx2BoardUnderTest()) {
        GTEST_SKIP() << "the FX2's endpoint buffers take what the host sends (Fx2Endpoints)";
    }
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(0x10, row.words, 0));
    std::uint32_t taken = 0;
    for (std::size_t i = 0; i < row.chunks.size(); ++i) {
        EXPECT_EQ(host.BulkOut(Bytes(row.chunks[i], 0)), row.accepted[i]) << "chunk " << i;
        if (row.accepted[i]) {
            taken += static_cast<std::uint32_t>(row.chunks[i] / 2);
        }
    }
    EXPECT_EQ(Edges(host), taken);
    EXPECT_EQ(host.DoneFlag(), row.done);
}

const FeedCase kFeedCases[] = {
    {.name = "init1_chunks",
     .words = 352,
     .chunks = {44, 660},
     .accepted = {true, true},
     .done = true},
    {.name = "init3_chunks",
     .words = 418,
     .chunks = {44, 792},
     .accepted = {true, true},
     .done = true},
    {.name = "zeros_chunks",
     .words = 440,
     .chunks = {44, 836},
     .accepted = {true, true},
     .done = true},
    {.name = "header_one_chunk", .words = 11, .chunks = {22}, .accepted = {true}, .done = true},
    {.name = "more_than_needed", .words = 11, .chunks = {44}, .accepted = {false}, .done = false},
    {.name = "second_chunk_too_long",
     .words = 22,
     .chunks = {22, 24},
     .accepted = {true, false},
     .done = false},
    {.name = "halves", .words = 22, .chunks = {22, 22}, .accepted = {true, true}, .done = true},
    {.name = "odd_length", .words = 10, .chunks = {21}, .accepted = {false}, .done = false},
    {.name = "after_the_end",
     .words = 5,
     .chunks = {10, 2},
     .accepted = {true, false},
     .done = true},
    {.name = "nothing_to_send", .words = 0, .chunks = {2}, .accepted = {false}, .done = true},
};

INSTANTIATE_TEST_SUITE_P(Gpif, BulkFeed, testing::ValuesIn(kFeedCases), RowName<FeedCase>);

TEST(Gpif, RefusesBulkBytesWithoutAWriteTransferOrOnAnotherPipe) {
    WireHost host;
    host.StartUp();
    if (!Fx2BoardUnderTest()) {  // the FX2's endpoint buffers take them (Fx2Endpoints)
        EXPECT_FALSE(host.BulkOut(Bits("1"))) << "no transfer";
        ASSERT_TRUE(host.In(0x12, 12, 0));
        EXPECT_FALSE(host.BulkOut(Bits("1"))) << "a read is no write transfer";
    }
    ASSERT_TRUE(host.In(0x10, 1, 0));
    std::uint32_t got = 0;
    const Bytes word = Bits("1");
    EXPECT_EQ(host.channel.BulkWrite(host.handle, 3, word.data(), 2, got), 0);
    EXPECT_EQ(host.channel.BulkWrite(host.handle, 2, word.data(), 2, got), 1);
}

TEST(Gpif, AReadPutsTwelveWordsIntoTheFifoBeforeItsTriggerReturns) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(0x12, 12, 0));
    EXPECT_TRUE(host.DoneFlag());
    EXPECT_EQ(Edges(host), 12u);
    std::array<std::uint8_t, 10> part{};
    std::uint32_t got = 0;
    ASSERT_TRUE(host.BulkIn(part, got));
    EXPECT_EQ(got, 10u);
    std::array<std::uint8_t, 64> rest{};
    if (!Fx2BoardUnderTest()) {  // the FX2 sends a packet whole: the rest of it is lost
        ASSERT_TRUE(host.BulkIn(rest, got));
        EXPECT_EQ(got, 14u) << "at most what is there";
    }
    EXPECT_FALSE(host.BulkIn(rest, got)) << "an empty FIFO fails the read";
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(host.channel.BulkRead(host.handle, 2, rest.data(), 24, got), 0) << "wrong pipe";
}

TEST(Gpif, ATriggerReplacesTheRunningTransfer) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(0x10, 10, 0));
    ASSERT_TRUE(host.BulkOut(Bytes(8, 0)));
    ASSERT_TRUE(host.In(0x10, 2, 0));
    EXPECT_FALSE(host.DoneFlag());
    if (!Fx2BoardUnderTest()) {  // the FX2's endpoint buffers take them (Fx2Endpoints)
        EXPECT_FALSE(host.BulkOut(Bytes(6, 0))) << "the new transfer needs two words only";
    }
    EXPECT_TRUE(host.BulkOut(Bytes(4, 0)));
    EXPECT_TRUE(host.DoneFlag());
    EXPECT_EQ(Edges(host), 6u) << "four words of the first transfer, two of the second";
}

TEST(Gpif, StopEndsTheTransferEmptiesTheFifosAndSetsDone) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(0x12, 12, 0));
    ASSERT_TRUE(host.In(0x10, 5, 0));
    ASSERT_TRUE(host.BulkOut(Bytes(4, 0)));
    EXPECT_FALSE(host.DoneFlag());
    ASSERT_TRUE(host.In(0x07, 0, 0));
    EXPECT_TRUE(host.DoneFlag());
    const std::uint32_t edges = Edges(host);
    EXPECT_EQ(host.BulkOut(Bytes(2, 0)), Fx2BoardUnderTest()) << "the FX2's buffers take it";
    EXPECT_EQ(Edges(host), edges) << "no transfer clocks it";
    std::array<std::uint8_t, 24> buffer{};
    std::uint32_t got = 0;
    EXPECT_FALSE(host.BulkIn(buffer, got)) << "the read's words are gone";
}

TEST(Gpif, TheSingleWriteWaitsForTheChipAndGivesUpWithinItsBound) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x00));
    ASSERT_TRUE(host.In(0x08, 0, 0, 0));
    EXPECT_FALSE(host.Poll()) << "no call made the chip busy";
    EXPECT_GT(Edges(host), 0u) << "it kept clocking while it waited";
    ASSERT_TRUE(host.In(0x07, 0, 0));
    EXPECT_TRUE(host.DoneFlag());
}

TEST(Gpif, AnIdleClockLeftHighAddsAnEdgeToEveryWord) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(0x02, 0x3F, 5));
    const std::uint32_t before = Edges(host);
    ASSERT_TRUE(host.In(0x10, 4, 0));
    ASSERT_TRUE(host.BulkOut(Bytes(8, 0)));
    EXPECT_EQ(Edges(host) - before, 8u) << "S2's edge and the return to the idle level";
}

// A descriptor byte changed in one slot, and what the programmer would then see.
struct BadDescriptor {
    const char* name;
    int slot;
    std::size_t byte;
    std::uint8_t value;
    bool launches;     // the chip entered programming mode
    bool initialized;  // both handshakes of the initialisation came
    bool idRead;       // the silicon ID came back right
};

class WrongDescriptor : public testing::TestWithParam<BadDescriptor> {};

TEST_P(WrongDescriptor, Shows) {
    const BadDescriptor& row = GetParam();
    WireHost host;
    host.StartUp();
    const std::string_view rows[] = {kSlot0Rows, kSlot1Rows, kSlot1Rows, kSlot3Rows};
    auto descriptor = Descriptor(rows[row.slot]);
    descriptor[row.byte] = row.value;
    ASSERT_TRUE(host.Out(0x05, 0, row.slot, descriptor));
    EXPECT_EQ(host.Initialize(), row.initialized);
    EXPECT_EQ(host.board.ChipInProgrammingMode(), row.launches);
    const WireHost::IdRead read = host.ReadId();
    EXPECT_EQ(read.ok && read.id[0] == 0x00 && read.id[1] == 0x0A, row.idRead);
}

const BadDescriptor kBadDescriptors[] = {
    {.name = "as_loaded",
     .slot = 1,
     .byte = 0,
     .value = 0x01,
     .launches = true,
     .initialized = true,
     .idRead = true},
    {.name = "slot1_without_clock_pulse",
     .slot = 1,
     .byte = 16 + 2,
     .value = 0x3E,
     .launches = false,
     .initialized = false,
     .idRead = false},
    {.name = "slot1_not_waiting_for_rdy0",
     .slot = 1,
     .byte = 8 + 0,
     .value = 0x00,
     .launches = false,
     .initialized = false,
     .idRead = false},
    {.name = "slot1_waiting_for_rdy1",
     .slot = 1,
     .byte = 24 + 0,
     .value = 0x09,
     .launches = false,
     .initialized = false,
     .idRead = false},
    {.name = "slot1_without_data_at_the_edge",
     .slot = 1,
     .byte = 8 + 2,
     .value = 0x00,
     .launches = false,
     .initialized = false,
     .idRead = false},
    {.name = "slot1_without_next",
     .slot = 1,
     .byte = 8 + 4,
     .value = 0x01,
     .launches = false,
     .initialized = false,
     .idRead = false},
    {.name = "slot3_testing_rdy0",
     .slot = 3,
     .byte = 24 + 2,
     .value = 0x00,
     .launches = true,
     .initialized = false,
     .idRead = false},
    {.name = "slot0_without_data",
     .slot = 0,
     .byte = 8 + 1,
     .value = 0x00,
     .launches = true,
     .initialized = true,
     .idRead = false},
    {.name = "slot0_without_clock_pulse",
     .slot = 0,
     .byte = 16 + 1,
     .value = 0x3E,
     .launches = true,
     .initialized = true,
     .idRead = false},
};

INSTANTIATE_TEST_SUITE_P(Gpif, WrongDescriptor, testing::ValuesIn(kBadDescriptors),
                         RowName<BadDescriptor>);

TEST(Gpif, ASingleWriteThatStopsWaitingForTheLineEndsTheHandshakeTooEarly) {
    WireHost host;
    host.StartUp();
    auto slot3 = Descriptor(kSlot3Rows);
    slot3[24 + 5] = 0x00;  // S5 tests RDY0 instead of the data line
    ASSERT_TRUE(host.Out(0x05, 0, 3, slot3));
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.SendRow(kFlashPrepRow));
    ASSERT_TRUE(host.Send(BitsOf(kEraseRows)));
    EXPECT_TRUE(host.Handshake()) << "the waveform ends at once";
    EXPECT_TRUE(host.board.ChipBusy()) << "while the chip is still erasing";
    ASSERT_TRUE(host.ClockZeros());
    std::array<std::uint8_t, 64> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    host.ProgramBlock(3, data);
    const auto block = host.board.Flash().subspan(3 * 64, 64);
    EXPECT_FALSE(std::equal(data.begin(), data.end(), block.begin()))
        << "the block's first bytes went to a busy chip";
}

TEST(Gpif, TheHandshakeClocksExactlyTheBusyEdges) {
    for (const std::uint32_t busy : {2u, 3u, 17u, 250u}) {
        VirtualBoardSettings settings;
        settings.busyClocks.calibrate = busy;
        WireHost host(settings);
        host.StartUp();
        ASSERT_TRUE(host.Port(0, 0x00));
        ASSERT_TRUE(host.Send(BitsOf(kInit1Rows), true));
        const std::uint32_t before = Edges(host);
        ASSERT_TRUE(host.Handshake()) << busy;
        EXPECT_EQ(Edges(host) - before, busy);
        EXPECT_FALSE(host.board.ChipBusy());
    }
}

}  // namespace
