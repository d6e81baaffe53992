// The chip's bit timing, through the GPIF's pin timing: the send and read waveforms loaded with
// other state lengths, at the 48 MHz IFCLK (20.8 ns a cycle), against the chip's shortest bit
// period (1 us unless a row sets it: the clock low for 500 ns before each rising edge, rising
// edges 1 us apart, a read bit on the line 500 ns after its edge).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "support/wire_host.h"

namespace {

// The send waveform of slot 1 with S1 (data set up, clock low), S2 (clock high) and S3 (clock
// low) of these lengths; S0 and S4 are its decisions.
std::array<std::uint8_t, 32> SendWaveform(std::uint8_t s1, std::uint8_t s2, std::uint8_t s3) {
    std::array<std::uint8_t, 32> d = Descriptor(kSlot1Rows);
    d[1] = s1;
    d[2] = s2;
    d[3] = s3;
    return d;
}

// The read waveform of slot 0 with S0 (clock low) and S1 (clock high, sampled at its end).
std::array<std::uint8_t, 32> ReadWaveform(std::uint8_t s0, std::uint8_t s1) {
    std::array<std::uint8_t, 32> d = Descriptor(kSlot0Rows);
    d[0] = s0;
    d[1] = s1;
    return d;
}

enum class Expect {
    kIdRead,      // every bit taken: the ID comes back
    kEdgesLost,   // the chip misses the sends' edges: no launch, no handshake, no ID
    kReadsEarly,  // the sends pass, every read bit is sampled before it settled: the ID shifted
};

struct TimingRow {
    const char* name;
    std::array<std::uint8_t, 3> send;  // S1, S2, S3
    std::array<std::uint8_t, 2> read;  // S0, S1
    std::uint32_t shortestBitNs;
    bool clocked;
    Expect expect;
};

class BitTiming : public testing::TestWithParam<TimingRow> {};

TEST_P(BitTiming, TakesOnlyAClockTheChipCanFollow) {
    const TimingRow& row = GetParam();
    VirtualBoardSettings settings;
    settings.siliconId = 0x2B0A;
    settings.shortestBitNs = row.shortestBitNs;
    settings.clock.on = row.clocked;
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Out(0x05, 0, 1, SendWaveform(row.send[0], row.send[1], row.send[2])));
    ASSERT_TRUE(host.Out(0x05, 0, 0, ReadWaveform(row.read[0], row.read[1])));
    const bool initialized = host.Initialize();
    const WireHost::IdRead id = host.ReadId();
    const VirtualBoardCounts& counts = host.board.Counts();
    switch (row.expect) {
        case Expect::kIdRead:
            EXPECT_TRUE(initialized);
            EXPECT_TRUE(id.ok);
            EXPECT_EQ(id.id, (std::array<std::uint8_t, 2>{0x2B, 0x0A}));
            EXPECT_EQ(counts.quickEdges, 0u);
            EXPECT_EQ(counts.earlySamples, 0u);
            break;
        case Expect::kEdgesLost:
            EXPECT_FALSE(host.board.ChipInProgrammingMode());
            EXPECT_FALSE(initialized) << "no handshake can come";
            EXPECT_FALSE(id.ok);
            EXPECT_GT(counts.quickEdges, 0u);
            EXPECT_EQ(counts.launches, 0u);
            break;
        case Expect::kReadsEarly:
            EXPECT_TRUE(initialized);
            EXPECT_EQ(counts.quickEdges, 0u);
            // Each word reads the bit of the edge before it: the byte one place to the right.
            EXPECT_EQ(id.id, (std::array<std::uint8_t, 2>{0x2B >> 1, 0x0A >> 1}));
            EXPECT_GT(counts.earlySamples, 0u);
            break;
    }
}

// Cycles of 20.8 ns: a send's low time is S3 + S4 + S0 + S1 (the decisions one cycle each) and its
// period that and S2; a read bit settles 24 cycles (500 ns) after the edge that begins S1.
INSTANTIATE_TEST_SUITE_P(
    Target, BitTiming,
    testing::Values(
        TimingRow{"Described", {15, 192, 174}, {192, 190}, 1000, false, Expect::kIdRead},
        TimingRow{"At500kHz", {4, 47, 43}, {48, 47}, 1000, false, Expect::kIdRead},
        TimingRow{"At500kHzClocked", {4, 47, 43}, {48, 47}, 1000, true, Expect::kIdRead},
        // Low 25 cycles (521 ns), period 50 (1042 ns); the read high 25 cycles.
        TimingRow{"JustSlowEnough", {1, 25, 22}, {25, 25}, 1000, false, Expect::kIdRead},
        // Low 23 cycles: 479 ns.
        TimingRow{"LowTooShort", {1, 40, 20}, {48, 47}, 1000, false, Expect::kEdgesLost},
        TimingRow{"LowTooShortClocked", {1, 40, 20}, {48, 47}, 1000, true, Expect::kEdgesLost},
        // Low 25 cycles, high 20: a period of 45 cycles, 937 ns.
        TimingRow{"PeriodTooShort", {1, 20, 22}, {48, 47}, 1000, false, Expect::kEdgesLost},
        // The read's high time 22 cycles: sampled 458 ns after the edge.
        TimingRow{"ReadHighTooShort", {4, 47, 43}, {40, 22}, 1000, false, Expect::kReadsEarly},
        TimingRow{
            "ReadHighTooShortClocked", {4, 47, 43}, {40, 22}, 1000, true, Expect::kReadsEarly},
        // A chip that takes 400 ns bits follows both.
        TimingRow{"LowTooShortForThisChipOnly", {1, 40, 20}, {48, 47}, 400, false, Expect::kIdRead},
        TimingRow{
            "ReadHighTooShortForThisChipOnly", {4, 47, 43}, {40, 22}, 400, false, Expect::kIdRead},
        // Without a shortest period, one cycle a state.
        TimingRow{"AnyClock", {1, 1, 1}, {1, 1}, 0, false, Expect::kIdRead}),
    RowName<TimingRow>);

}  // namespace
