#include "board/issp_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/case_name.h"

namespace {

constexpr std::size_t kStates = 7;
constexpr std::size_t kOpcodes = 8;

bool Timed(const WaveformDescriptor& descriptor, std::size_t state) {
    return (descriptor[kOpcodes + state] & 1) == 0 && descriptor[state] != 0;
}

// What scaling keeps: every OPCODE, OUTPUT and LOGIC FUNCTION byte (so the same decisions, the
// same CTL0 edges and the same DATA states), every decision's branches and the unused states;
// and what it changes: each timed state within one cycle of its exact share of the timed cycles.
void ExpectSameShape(const WaveformDescriptor& described, const WaveformDescriptor& scaled) {
    std::uint32_t timed = 0;
    std::uint32_t scaledTimed = 0;
    for (std::size_t s = 0; s < kStates; ++s) {
        timed += Timed(described, s) ? described[s] : 0u;
        scaledTimed += Timed(described, s) ? scaled[s] : 0u;
    }
    for (std::size_t b = kOpcodes; b < described.size(); ++b) {
        EXPECT_EQ(scaled[b], described[b]) << "byte " << b;
    }
    for (std::size_t s = 0; s < kStates + 1; ++s) {
        if (!Timed(described, s)) {
            EXPECT_EQ(scaled[s], described[s]) << "state " << s;
            continue;
        }
        const double share = static_cast<double>(described[s]) * scaledTimed / timed;
        EXPECT_GE(scaled[s], 1) << "state " << s;
        EXPECT_LT(std::abs(scaled[s] - share), 1.0) << "state " << s;
    }
}

TEST(IsspClock, TheDescribedRateIsTheSendWaveformsBitsAt48MHz) {
    EXPECT_EQ(SendCyclesPerBit(), 383u);
    EXPECT_EQ(CyclesPerRun(DescribedIsspWaveforms().read), 383u);
    EXPECT_EQ(DescribedIsspRateHz(), 125'326u);  // 48,000,000 / 383
}

TEST(IsspClock, ScalingToTheDescribedCyclesChangesNoByte) {
    const IsspWaveforms& described = DescribedIsspWaveforms();
    EXPECT_EQ(ScaledWaveform(described.send, 383), described.send);
    EXPECT_EQ(ScaledWaveform(described.read, 383), described.read);
}

struct RateRow {
    const char* name;
    std::uint32_t khz;
    std::uint32_t cyclesPerBit;
    std::vector<std::uint8_t> sendLengths;  // S1, S2, S3 (S0 and S4 are decisions)
    std::vector<std::uint8_t> readLengths;  // S0, S1 (S2 is a decision)
};

class DerivedWaveforms : public testing::TestWithParam<RateRow> {};

TEST_P(DerivedWaveforms, KeepTheDescribedShapeAtTheRate) {
    const RateRow& row = GetParam();
    EXPECT_EQ(CyclesPerBitForKhz(row.khz), row.cyclesPerBit);
    const std::optional<IsspWaveforms> waveforms = IsspWaveformsForKhz(row.khz);
    ASSERT_TRUE(waveforms.has_value());
    const IsspWaveforms& described = DescribedIsspWaveforms();
    ExpectSameShape(described.send, waveforms->send);
    ExpectSameShape(described.read, waveforms->read);
    EXPECT_EQ(SendCyclesPerBit(*waveforms), row.cyclesPerBit);
    EXPECT_EQ(CyclesPerRun(waveforms->read), row.cyclesPerBit);
    EXPECT_EQ(std::vector<std::uint8_t>(waveforms->send.begin() + 1, waveforms->send.begin() + 4),
              row.sendLengths);
    EXPECT_EQ(std::vector<std::uint8_t>(waveforms->read.begin(), waveforms->read.begin() + 2),
              row.readLengths);
}

// 48 MHz / the rate, to the nearest cycle; the send's two decisions and the read's one keep their
// cycle, the timed states share the rest as 15 : 192 : 174 and 192 : 190 do.
INSTANTIATE_TEST_SUITE_P(
    Rates, DerivedWaveforms,
    testing::Values(RateRow{"Slowest95kHz", 95, 505, {20, 253, 230}, {253, 251}},
                    RateRow{"Near125kHz", 125, 384, {15, 193, 174}, {193, 190}},
                    RateRow{"Rate250kHz", 250, 192, {7, 96, 87}, {96, 95}},
                    RateRow{"Rate500kHz", 500, 96, {4, 47, 43}, {48, 47}},
                    RateRow{"Rate700kHz", 700, 69, {3, 34, 30}, {34, 34}},
                    RateRow{"Rate1000kHz", 1000, 48, {2, 23, 21}, {24, 23}},
                    RateRow{"Rate1500kHz", 1500, 32, {1, 15, 14}, {16, 15}},
                    RateRow{"Fastest3000kHz", 3000, 16, {1, 7, 6}, {8, 7}}),
    RowName<RateRow>);

TEST(IsspClock, RefusesWhatAnEightBitLengthOrAOneCycleStateCannotGive) {
    EXPECT_FALSE(IsspWaveformsForKhz(94).has_value());    // a state over 255 cycles
    EXPECT_FALSE(IsspWaveformsForKhz(3200).has_value());  // the send's S1 under one cycle
    EXPECT_FALSE(IsspWaveformsForKhz(0).has_value());
    EXPECT_FALSE(IsspWaveformsForKhz(48'000).has_value());
    const IsspKhzRange range = ExpressibleIsspKhz();
    EXPECT_EQ(range.slowest, 95u);
    EXPECT_EQ(range.fastest, 3096u);  // still 16 cycles, the nearest to 48 MHz / 3,096 kHz
    for (std::uint32_t khz = range.slowest; khz <= range.fastest; ++khz) {
        ASSERT_TRUE(IsspWaveformsForKhz(khz).has_value()) << khz;
    }
}

}  // namespace
