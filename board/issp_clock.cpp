#include "board/issp_clock.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kStates = 7;  // S0 to S6; S7 is idle
constexpr std::size_t kOpcodeGroup = 8;
constexpr std::uint8_t kDecisionBit = 0x01;
constexpr std::uint32_t kLongestState = 255;
constexpr std::uint32_t kHzPerKhz = 1000;

bool Timed(const WaveformDescriptor& descriptor, std::size_t state) {
    return (descriptor[kOpcodeGroup + state] & kDecisionBit) == 0 && descriptor[state] != 0;
}

}  // namespace

std::uint32_t DescribedIsspRateHz() {
    return kFastestIfclkHz / SendCyclesPerBit();
}

std::uint32_t CyclesPerBitForKhz(std::uint32_t khz) {
    const std::uint64_t hz = std::uint64_t{khz} * kHzPerKhz;
    return hz == 0 ? 0 : static_cast<std::uint32_t>((kFastestIfclkHz + hz / 2) / hz);
}

std::optional<WaveformDescriptor> ScaledWaveform(const WaveformDescriptor& descriptor,
                                                 std::uint32_t cycles) {
    std::uint32_t timed = 0;
    for (std::size_t s = 0; s < kStates; ++s) {
        timed += Timed(descriptor, s) ? descriptor[s] : 0u;
    }
    const std::uint32_t untimed = CyclesPerRun(descriptor) - timed;  // the decisions' cycles
    if (timed == 0 || cycles <= untimed) {
        return std::nullopt;
    }
    const std::uint64_t target = cycles - untimed;
    WaveformDescriptor scaled = descriptor;
    std::array<std::uint64_t, kStates> remainder{};
    std::uint64_t given = 0;
    for (std::size_t s = 0; s < kStates; ++s) {
        if (Timed(descriptor, s)) {
            const std::uint64_t share = descriptor[s] * target;
            remainder[s] = share % timed;
            given += share / timed;
            scaled[s] = static_cast<std::uint8_t>(std::min<std::uint64_t>(share / timed, 0xFF));
        }
    }
    // The cycles the floors left go one each to the largest fractions, earlier states first.
    for (; given < target; ++given) {
        std::size_t best = kStates;
        for (std::size_t s = 0; s < kStates; ++s) {
            if (Timed(descriptor, s) && (best == kStates || remainder[s] > remainder[best])) {
                best = s;
            }
        }
        remainder[best] = 0;
        if (scaled[best] == kLongestState) {
            return std::nullopt;
        }
        ++scaled[best];
    }
    for (std::size_t s = 0; s < kStates; ++s) {
        const std::uint64_t share = descriptor[s] * target / timed;
        if (Timed(descriptor, s) && (scaled[s] == 0 || share > kLongestState)) {
            return std::nullopt;
        }
    }
    if (CyclesPerRun(scaled) != cycles) {
        return std::nullopt;  // a timed state off the shortest way: the run would not scale
    }
    return scaled;
}

std::optional<IsspWaveforms> IsspWaveformsForKhz(std::uint32_t khz) {
    const std::uint32_t cycles = CyclesPerBitForKhz(khz);
    const IsspWaveforms& described = DescribedIsspWaveforms();
    const std::optional<WaveformDescriptor> send = ScaledWaveform(described.send, cycles);
    const std::optional<WaveformDescriptor> read = ScaledWaveform(described.read, cycles);
    if (!send || !read) {
        return std::nullopt;
    }
    return IsspWaveforms{*send, *read};
}

IsspKhzRange ExpressibleIsspKhz() {
    // Every rate of the IFCLK tried once: a few milliseconds, then kept.
    static const IsspKhzRange kRange = [] {
        IsspKhzRange range;
        for (std::uint32_t khz = 1; khz <= kFastestIfclkHz / kHzPerKhz; ++khz) {
            if (IsspWaveformsForKhz(khz)) {
                range.slowest = range.slowest == 0 ? khz : range.slowest;
                range.fastest = khz;
            }
        }
        return range;
    }();
    return kRange;
}
