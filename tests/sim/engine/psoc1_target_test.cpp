// The chip in the socket, driven through the board with the programmer's own bit strings.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "support/wire_host.h"

namespace {

std::array<std::uint8_t, 64> Pattern(std::uint8_t seed) {
    std::array<std::uint8_t, 64> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(seed * 7 + i * 29 + 1);
    }
    return data;
}

bool BlockIs(const VirtualBoard& board, std::size_t block, std::span<const std::uint8_t> data) {
    const auto flash = board.Flash().subspan(block * 64, 64);
    return std::equal(flash.begin(), flash.end(), data.begin(), data.end());
}

class SiliconId : public testing::TestWithParam<std::uint16_t> {};

TEST_P(SiliconId, ComesBackFromTableZeroAtF8AndF9) {
    VirtualBoardSettings settings;
    settings.siliconId = GetParam();
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    EXPECT_TRUE(host.board.ChipInProgrammingMode());
    const WireHost::IdRead read = host.ReadId();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.id[0], GetParam() >> 8);
    EXPECT_EQ(read.id[1], GetParam() & 0xFF);
    const VirtualBoardCounts& counts = host.board.Counts();
    EXPECT_EQ(counts.launches, 1u);
    EXPECT_EQ(counts.calibrateCalls, 1u);
    EXPECT_EQ(counts.tableReadCalls, 2u) << "calibration table, then the ID table";
    EXPECT_EQ(counts.supervisoryCalls, 3u);
    EXPECT_EQ(counts.rejectedCalls, 0u);
    EXPECT_EQ(counts.readHeaders, 2u);
}

INSTANTIATE_TEST_SUITE_P(Target, SiliconId, testing::Values(0x000A, 0x00FF, 0x1234, 0x8001),
                         [](const auto& id) { return "Id" + HexName(id.param, 4); });

TEST(Target, EraseWriteAndReadBackBlocks) {
    VirtualBoardSettings settings;
    settings.flash.assign(kSimFlashBytes, 0x5C);
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Erase());
    EXPECT_TRUE(std::all_of(host.board.Flash().begin(), host.board.Flash().end(),
                            [](std::uint8_t b) { return b == 0x00; }));
    for (const std::uint8_t block : std::array<std::uint8_t, 4>{0x00, 0x01, 0x42, 0xFF}) {
        ASSERT_TRUE(host.ProgramBlock(block, Pattern(block))) << int{block};
        EXPECT_TRUE(BlockIs(host.board, block, Pattern(block))) << int{block};
    }
    EXPECT_TRUE(BlockIs(host.board, 2, std::array<std::uint8_t, 64>{})) << "untouched: erased";
    for (const std::uint8_t block : std::array<std::uint8_t, 4>{0xFF, 0x00, 0x42, 0x01}) {
        bool answered = false;
        EXPECT_EQ(host.ReadBlock(block, &answered), Pattern(block)) << int{block};
        EXPECT_TRUE(answered);
    }
    EXPECT_EQ(host.board.Counts().eraseAllCalls, 1u);
    EXPECT_EQ(host.board.Counts().writeBlockCalls, 4u);
    EXPECT_EQ(host.board.Counts().readBlockCalls, 4u);
}

// A smaller part of the family has only its first blocks: a write or read of a block past them
// is refused (no busy line, the host times out, nothing written), never wrapped onto another;
// the erase clears the part's flash.
class SmallerPart : public testing::TestWithParam<std::size_t> {};

TEST_P(SmallerPart, RefusesTheBlocksPastItsFlash) {
    VirtualBoardSettings settings;
    settings.flashBytes = GetParam();
    settings.flash.assign(GetParam(), 0x5C);
    const auto last = static_cast<std::uint8_t>(GetParam() / 64 - 1);
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Erase());
    EXPECT_TRUE(std::all_of(host.board.Flash().begin(), host.board.Flash().end(),
                            [](std::uint8_t b) { return b == 0x00; }));
    ASSERT_TRUE(host.ProgramBlock(last, Pattern(last)));
    EXPECT_TRUE(BlockIs(host.board, last, Pattern(last)));
    EXPECT_EQ(host.board.Counts().rejectedCalls, 0u);

    const auto past = static_cast<std::uint8_t>(last + 1);
    EXPECT_FALSE(host.ProgramBlock(past, Pattern(past))) << "the host times out";
    EXPECT_EQ(host.board.Counts().rejectedCalls, 1u);
    EXPECT_EQ(host.board.Counts().writeBlockCalls, 1u);
    EXPECT_TRUE(std::all_of(host.board.Flash().begin() + static_cast<std::ptrdiff_t>(GetParam()),
                            host.board.Flash().end(), [](std::uint8_t b) { return b == 0x00; }));
    EXPECT_TRUE(BlockIs(host.board, 0, std::array<std::uint8_t, 64>{})) << "nothing wrapped";

    host.EndAccess();
    ASSERT_TRUE(host.Initialize());
    bool answered = true;
    host.ReadBlock(past, &answered);
    EXPECT_FALSE(answered);
    EXPECT_EQ(host.board.Counts().readBlockCalls, 0u);
    EXPECT_EQ(host.ReadBlock(last), Pattern(last));
}

INSTANTIATE_TEST_SUITE_P(Target, SmallerPart, testing::Values(4096, 8192),
                         [](const auto& p) { return std::to_string(p.param / 1024) + "KB"; });

TEST(Target, FlashSurvivesPowerOffAndSramDoesNot) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Erase());
    ASSERT_TRUE(host.ProgramBlock(7, Pattern(7)));
    host.EndAccess();
    EXPECT_FALSE(host.board.ChipPowered());
    EXPECT_FALSE(host.board.ChipInProgrammingMode());
    EXPECT_TRUE(std::all_of(host.board.Sram().begin(), host.board.Sram().end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(BlockIs(host.board, 7, Pattern(7)));
    ASSERT_TRUE(host.Initialize());
    EXPECT_EQ(host.ReadBlock(7), Pattern(7));
}

TEST(Target, AChangedChipByteIsWhatTheHostReads) {
    WireHost host;
    host.StartUp();
    host.board.Flash()[5 * 64 + 0x11] = 0xA5;
    ASSERT_TRUE(host.Initialize());
    const auto block = host.ReadBlock(5);
    EXPECT_EQ(block[0x11], 0xA5);
    EXPECT_EQ(block[0x10], 0x00);
}

// The erase call with one thing wrong: the chip must refuse it and the host's handshake fail.
struct BadCall {
    const char* name;
    std::size_t row;  // which vector of the erase table is replaced (12: none)
    const char* bits;
    bool flashPrep;  // whether the flash timing is written first
};

class RefusedCall : public testing::TestWithParam<BadCall> {};

TEST_P(RefusedCall, DoesNothingAndNeverRaisesTheLine) {
    const BadCall& row = GetParam();
    VirtualBoardSettings settings;
    settings.flash.assign(kSimFlashBytes, 0x77);
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    std::vector<std::string_view> rows(kEraseRows.begin(), kEraseRows.end());
    if (row.row < rows.size()) {
        rows[row.row] = row.bits;
    }
    if (row.flashPrep) {
        ASSERT_TRUE(host.SendRow(kFlashPrepRow));
    }
    ASSERT_TRUE(host.Send(BitsOf(rows)));
    EXPECT_FALSE(host.board.ChipBusy());
    EXPECT_FALSE(host.Handshake()) << "the host times out";
    EXPECT_TRUE(std::all_of(host.board.Flash().begin(), host.board.Flash().end(),
                            [](std::uint8_t b) { return b == 0x77; }));
    EXPECT_EQ(host.board.Counts().eraseAllCalls, 0u);
}

const BadCall kBadCalls[] = {
    {.name = "key1_wrong", .row = 2, .bits = "100 11111000 00111011 000", .flashPrep = true},
    {.name = "key2_not_sp_plus_3",
     .row = 3,
     .bits = "100 11111001 00001011 000",
     .flashPrep = true},
    {.name = "keys_in_registers_not_sram",
     .row = 2,
     .bits = "110 11111000 00111010 000",
     .flashPrep = true},
    {.name = "no_flash_timing", .row = 12, .bits = "", .flashPrep = false},
    {.name = "unknown_function_3",
     .row = 9,
     .bits = "110 11110000 00000011 000",
     .flashPrep = true},
    {.name = "opcode_not_a_call",
     .row = 10,
     .bits = "110 11111000 00000001 000",
     .flashPrep = true},
    {.name = "execute_value_not_12",
     .row = 11,
     .bits = "110 11111111 00010011 000",
     .flashPrep = true},
    {.name = "execute_as_sram_write",
     .row = 11,
     .bits = "100 11111111 00010010 000",
     .flashPrep = true},
    {.name = "tail_bits_broken", .row = 11, .bits = "110 11111111 00010010 010", .flashPrep = true},
};

INSTANTIATE_TEST_SUITE_P(Target, RefusedCall, testing::ValuesIn(kBadCalls), RowName<BadCall>);

TEST(Target, TheRightEraseIsAcceptedWhereTheWrongOnesAreNot) {
    VirtualBoardSettings settings;
    settings.flash.assign(kSimFlashBytes, 0x77);
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Erase());
    EXPECT_EQ(host.board.Flash()[0], 0x00);
    EXPECT_EQ(host.board.Flash()[kSimFlashBytes - 1], 0x00);
}

// A first send framed by port-0 levels of the test's choosing: `before` after power-up and before
// the trigger, `after` (if any) once its first 44 bytes are in.
struct LaunchCase {
    const char* name;
    std::vector<int> before{};
    std::optional<int> after;
    const char* firstVector;  // replaces the table's mode-entry vector
    bool sendEnds;
    bool launches;
};

class Launch : public testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, EntersProgrammingModeOnlyWhenTheModeEntryVectorBeginsAsXresFalls) {
    const LaunchCase& row = GetParam();
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x00));
    for (const int level : row.before) {
        ASSERT_TRUE(host.Port(0, level));
    }
    std::vector<std::string_view> rows(kInit1Rows.begin(), kInit1Rows.end());
    rows[0] = row.firstVector;
    const Bytes stream = BitsOf(rows);
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, static_cast<int>(stream.size() / 2), 0));
    ASSERT_TRUE(host.BulkOut(std::span(stream).first(44)));
    if (row.after) {
        ASSERT_TRUE(host.Port(0, *row.after));
    }
    // While the clock waits the FX2's two EP2 buffers fill up and it NAKs the rest.
    EXPECT_EQ(host.BulkOut(std::span(stream).subspan(44)), row.sendEnds || !Fx2BoardUnderTest());
    EXPECT_EQ(host.Poll(), row.sendEnds);
    EXPECT_EQ(host.board.ChipInProgrammingMode(), row.launches);
    EXPECT_EQ(host.board.Counts().launches, row.launches ? 1u : 0u);
    ASSERT_TRUE(host.Port(0, 0x00));
    EXPECT_EQ(host.Handshake(), row.launches) << "the calibration call of the first table";
}

constexpr const char* kModeEntry = "110 01010000 00000000 000";

const LaunchCase kLaunchCases[] = {
    {.name = "reset_04_held_06_released_00",
     .before = {0x04, 0x06},
     .after = 0x00,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = true},
    {.name = "held_with_reset_06_alone",
     .before = {0x06},
     .after = 0x00,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = true},
    {.name = "no_reset",
     .after = std::nullopt,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = false},
    {.name = "held_without_reset_02",
     .before = {0x02},
     .after = 0x00,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = false},
    {.name = "reset_released_before_the_trigger",
     .before = {0x04, 0x00},
     .after = std::nullopt,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = false},
    {.name = "clocked_while_in_reset",
     .before = {0x04},
     .after = 0x00,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = false},
    {.name = "released_while_the_clock_waits",
     .before = {0x04, 0x06},
     .after = 0x02,
     .firstVector = kModeEntry,
     .sendEnds = false,
     .launches = false},
    {.name = "clock_let_go_in_reset",
     .before = {0x04, 0x06},
     .after = 0x04,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = false},
    {.name = "supply_cut_as_the_clock_starts",
     .before = {0x04, 0x06},
     .after = 0x0C,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = false},
    {.name = "power_cut_between",
     .before = {0x04, 0x08, 0x06},
     .after = 0x00,
     .firstVector = kModeEntry,
     .sendEnds = true,
     .launches = true},
    {.name = "seven_zeros_first",
     .before = {0x04, 0x06},
     .after = 0x00,
     .firstVector = "0000000 110 01010000 00000000 000",
     .sendEnds = true,
     .launches = true},
    {.name = "eight_zeros_first",
     .before = {0x04, 0x06},
     .after = 0x00,
     .firstVector = "00000000 110 01010000 00000000 000",
     .sendEnds = true,
     .launches = false},
    {.name = "mode_entry_one_bit_off",
     .before = {0x04, 0x06},
     .after = 0x00,
     .firstVector = "110 01010001 00000000 000",
     .sendEnds = true,
     .launches = false},
    {.name = "mode_entry_as_sram_write",
     .before = {0x04, 0x06},
     .after = 0x00,
     .firstVector = "100 01010000 00000000 000",
     .sendEnds = true,
     .launches = false},
};

INSTANTIATE_TEST_SUITE_P(Target, Launch, testing::ValuesIn(kLaunchCases), RowName<LaunchCase>);

TEST(Target, TheHostsLaunchWorksWithPort0BackAt00AfterTheFirstVector) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x00));
    ASSERT_TRUE(host.Send(BitsOf(kInit1Rows), true));
    EXPECT_EQ(host.board.PioPort(0), 0x00);
    EXPECT_TRUE(host.board.ChipInProgrammingMode());
    EXPECT_TRUE(host.Handshake());
}

TEST(Target, WithoutAChipNothingAnswers) {
    VirtualBoardSettings settings;
    settings.chipInserted = false;
    WireHost host(settings);
    host.StartUp();
    EXPECT_FALSE(host.Initialize());
    const WireHost::IdRead read = host.ReadId();
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(host.lastReadOk) << "the GPIF still reads its 12 words";
    EXPECT_TRUE(std::all_of(host.words.begin(), host.words.end(), [](std::uint8_t b) {
        return b == 0;
    })) << "the data line stays low";
    EXPECT_FALSE(host.board.ChipPowered());
    EXPECT_EQ(host.board.Counts().vectors, 0u);
}

TEST(Target, ABusyChipIgnoresTheBitsItIsSent) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.SendRow(kFlashPrepRow));
    ASSERT_TRUE(host.Send(BitsOf(kEraseRows)));
    ASSERT_TRUE(host.board.ChipBusy());
    const std::uint32_t vectors = host.board.Counts().vectors;
    ASSERT_TRUE(host.SendRow("100 00100000 10101010 000"));
    EXPECT_EQ(host.board.Sram()[0x20], 0x00);
    EXPECT_EQ(host.board.Counts().vectors, vectors);
    EXPECT_TRUE(host.Handshake());
    EXPECT_FALSE(host.board.ChipBusy());
    ASSERT_TRUE(host.SendRow("100 00100000 10101010 000"));
    EXPECT_EQ(host.board.Sram()[0x20], 0xAA);
}

TEST(Target, BackToBackReadsStayAlignedAndIdleZerosAreSkipped) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(host.Send(Zeros(1 + i * 5)));
        ASSERT_TRUE(host.SendRow(VectorRow("100", static_cast<std::uint8_t>(0x30 + i),
                                           static_cast<std::uint8_t>(0xC1 + 17 * i))));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(host.ReadByte(HeaderRow(static_cast<std::uint8_t>(0x30 + i))), 0xC1 + 17 * i);
    }
    EXPECT_EQ(host.words[0] & 1, 0) << "turnaround";
    EXPECT_EQ(host.words[2 * 10] & 1, 0) << "trailing";
}

TEST(Target, BusyClocksAreBoundedOnBothSides) {
    for (const auto& [asked, clocked] : std::array<std::pair<std::uint32_t, std::uint32_t>, 3>{
             {{0, 2}, {1, 2}, {kSimMaxBusyClocks + 5, kSimMaxBusyClocks}}}) {
        VirtualBoardSettings settings;
        settings.busyClocks.calibrate = asked;
        WireHost host(settings);
        host.StartUp();
        ASSERT_TRUE(host.Port(0, 0x00));
        ASSERT_TRUE(host.Send(BitsOf(kInit1Rows), true));
        const std::uint32_t before = host.board.Counts().clockEdges;
        EXPECT_TRUE(host.Handshake()) << asked;
        EXPECT_EQ(host.board.Counts().clockEdges - before, clocked) << asked;
    }
}

}  // namespace
