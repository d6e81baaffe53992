#pragma once

#include <cstdint>
#include <optional>

#include "board/board_configuration.h"

// The ISSP bit rate the send and read waveforms give. The described waveforms take 383 IFCLK
// cycles per bit each (send: 1 + 15 + 192 + 174 + 1; read: 192 + 190 + 1), which at the 48 MHz
// IFCLK the mode word asks for is 125,326 bits per second. A faster (or slower) rate is the
// described waveforms with their timed states scaled, nothing else changed: the same states, the
// same decisions and branches, the same CTL0 levels (so the same edges) and the same DATA states,
// so the read still samples while the clock is high.

// The described bit rate, in bits per second.
std::uint32_t DescribedIsspRateHz();

// The IFCLK cycles per bit that come nearest to `khz` kHz at the 48 MHz IFCLK.
std::uint32_t CyclesPerBitForKhz(std::uint32_t khz);

// `descriptor` with its timed states (non-decision states of nonzero length) scaled so that a run
// takes `cycles` IFCLK cycles along its shortest way; each state gets its share of the timed
// cycles, the remainder going to the largest fractions. Nothing when a state would need less than
// one cycle or more than an 8-bit length (255), or when the run cannot take `cycles`.
std::optional<WaveformDescriptor> ScaledWaveform(const WaveformDescriptor& descriptor,
                                                 std::uint32_t cycles);

// The send and read waveforms for a bit rate of `khz` kHz (the nearest the IFCLK allows), derived
// from the described ones; nothing when either cannot express it.
std::optional<IsspWaveforms> IsspWaveformsForKhz(std::uint32_t khz);

// The slowest and fastest rates in kHz that IsspWaveformsForKhz can express: every rate between
// them is expressible.
struct IsspKhzRange {
    std::uint32_t slowest = 0;
    std::uint32_t fastest = 0;
};
IsspKhzRange ExpressibleIsspKhz();
