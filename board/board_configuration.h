#pragma once

#include <array>
#include <cstdint>

#include "board/board_commands.h"

// 32 bytes in the layout of the EZ-USB FX2 GPIF waveform descriptor: LENGTH/BRANCH, OPCODE,
// OUTPUT and LOGIC FUNCTION, one byte per state S0..S7 in each group of eight.
using WaveformDescriptor = std::array<std::uint8_t, 32>;

// The fastest IFCLK at which the FX2 runs its GPIF.
inline constexpr std::uint32_t kFastestIfclkHz = 48'000'000;

// The two waveforms that set the ISSP bit rate: the triggered write's (slot 1, one run per bit
// sent) and the triggered read's (slot 0, one run per word read). The single write's (slot 3)
// clocks the handshake, whose end the chip's busy line decides, and is always the one below.
struct IsspWaveforms {
    WaveformDescriptor send;
    WaveformDescriptor read;
};

// The send and read waveforms as the board's start-up has always loaded them.
const IsspWaveforms& DescribedIsspWaveforms();

// The fewest IFCLK cycles one run of `descriptor` takes: its timed states, and one cycle for each
// decision state, along the shortest way from S0 to idle.
std::uint32_t CyclesPerRun(const WaveformDescriptor& descriptor);

// The fewest IFCLK cycles the send waveform spends on one word, that is on one ISSP bit.
std::uint32_t SendCyclesPerBit(const IsspWaveforms& waveforms = DescribedIsspWaveforms());

// Puts the board into the state every target command relies on: operating mode, PIO port 0
// levels, GPIF address/control setting and the waveforms of slots 1, 3 and 0, in that order,
// slots 1 and 0 from `waveforms`. Every result goes to `lastResult`; after a successful run it
// holds 0.
void ConfigureBoard(BoardCommands& board, WaveformDescriptor& waveformBuffer,
                    std::int32_t& lastResult,
                    const IsspWaveforms& waveforms = DescribedIsspWaveforms());
