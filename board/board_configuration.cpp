#include "board/board_configuration.h"

#include <algorithm>
#include <cstddef>

namespace {

// GPIF waveforms, one row per group, states S0..S7 left to right. CTL0 is the target's clock
// (OUTPUT 0x3E low, 0x3F high); the LOGIC FUNCTION 0x09 tests RDY1, the target's data line.

// Triggered write, once per word: wait for RDY0, then the bit on the bus with one clock pulse.
constexpr WaveformDescriptor kWaveformSlot1 = {
    0x01, 0x0F, 0xC0, 0xAE, 0x3F, 0x00, 0x00, 0x00,  // LENGTH/BRANCH
    0x01, 0x02, 0x02, 0x02, 0x05, 0x00, 0x00, 0x00,  // OPCODE
    0x3E, 0x3E, 0x3F, 0x3E, 0x3E, 0x00, 0x00, 0x00,  // OUTPUT
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // LOGIC FUNCTION
};

// Single write: clock until the target raises its data line, on while it holds it, then stop.
constexpr WaveformDescriptor kWaveformSlot3 = {
    0x06, 0x05, 0x18, 0x06, 0x05, 0x1E, 0x06, 0x00,  // LENGTH/BRANCH
    0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,  // OPCODE
    0x3E, 0x3F, 0x3F, 0x3E, 0x3F, 0x3F, 0x3E, 0x00,  // OUTPUT
    0x00, 0x00, 0x09, 0x00, 0x00, 0x09, 0x00, 0x00,  // LOGIC FUNCTION
};

// Triggered read, once per word: one clock pulse, the data line sampled while it is high.
constexpr WaveformDescriptor kWaveformSlot0 = {
    0xC0, 0xBE, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00,  // LENGTH/BRANCH
    0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // OPCODE
    0x3E, 0x3F, 0x3F, 0x3E, 0x3E, 0x3E, 0x3E, 0x00,  // OUTPUT
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // LOGIC FUNCTION
};

constexpr std::int32_t kPioPort0 = 0;

constexpr std::size_t kStates = 8;
constexpr std::size_t kIdleState = 7;
constexpr std::uint8_t kDecisionBit = 0x01;

constexpr IsspWaveforms kDescribedIsspWaveforms{kWaveformSlot1, kWaveformSlot0};

}  // namespace

const IsspWaveforms& DescribedIsspWaveforms() {
    return kDescribedIsspWaveforms;
}

// The shortest way through a descriptor's states: a non-decision state lasts its LENGTH and goes
// on to the next state, a decision state lasts one cycle and may take either branch.
std::uint32_t CyclesPerRun(const WaveformDescriptor& descriptor) {
    constexpr std::uint32_t kUnreached = 0xFFFFFFFF;
    std::array<std::uint32_t, kStates> cycles{};
    cycles.fill(kUnreached);
    cycles[0] = 0;
    for (std::size_t round = 0; round < kStates; ++round) {
        for (std::size_t s = 0; s < kIdleState; ++s) {
            if (cycles[s] == kUnreached) {
                continue;
            }
            const std::uint8_t lengthBranch = descriptor[s];
            const bool decision = (descriptor[kStates + s] & kDecisionBit) != 0;
            const std::uint32_t through = cycles[s] + (decision ? 1u : lengthBranch);
            const std::array<std::size_t, 2> next =
                decision ? std::array<std::size_t, 2>{(lengthBranch >> 3) & 7u, lengthBranch & 7u}
                         : std::array<std::size_t, 2>{s + 1, s + 1};
            for (const std::size_t n : next) {
                cycles[n] = std::min(cycles[n], through);
            }
        }
    }
    return cycles[kIdleState];
}

std::uint32_t SendCyclesPerBit(const IsspWaveforms& waveforms) {
    return CyclesPerRun(waveforms.send);
}

void ConfigureBoard(BoardCommands& board, WaveformDescriptor& waveformBuffer,
                    std::int32_t& lastResult, const IsspWaveforms& waveforms) {
    lastResult = board.SetOperatingMode(2, 2, 1, 1, 1, 1, 1);  // mode word 0x8955
    // Port 0 ends at 0x08, the level between target commands.
    lastResult = board.WritePioPort(kPioPort0, 0x0C);
    lastResult = board.WritePioPort(kPioPort0, 0x0F);
    lastResult = board.WritePioPort(kPioPort0, 0x08);
    lastResult = board.SetGpifAdrCtl(0, 0);
    // The buffer is rewritten whole before each load, so nothing carries over between slots.
    waveformBuffer = waveforms.send;
    lastResult = board.LoadWaveform(1, waveformBuffer);
    waveformBuffer = kWaveformSlot3;
    lastResult = board.LoadWaveform(3, waveformBuffer);
    waveformBuffer = waveforms.read;
    lastResult = board.LoadWaveform(0, waveformBuffer);
}
