#pragma once

#include <cstdint>

class GpifEngine;
class Psoc1Target;

// How the board's port A (PIO port 0 on the wire) reaches the chip and the GPIF. Both virtual
// boards use this one table, so they cannot disagree about a pin:
//
//   bit 3  the chip's supply through a high-side switch: 1 = off; pulled up, so the supply stays
//          off while the pin is still an input after the FX2's reset
//   bit 2  the chip's XRES: 1 = asserted, gated by the supply so that XRES is never driven into an
//          unpowered chip: XRES = bit 2 AND NOT bit 3
//   bit 1  the GPIF's RDY0: the send waveform waits in its first state while it is high
//   bit 0  not connected
//
// So the launch reads: 0x04 asserts reset, 0x06 holds the send that is triggered next, and 0x00
// releases reset and lets the clock start in the same instant.
inline constexpr std::uint8_t kPortASupplyOff = 0x08;
inline constexpr std::uint8_t kPortAReset = 0x04;
inline constexpr std::uint8_t kPortARdy0 = 0x02;
// The levels of the pins that no output drives (the supply switch's pull-up).
inline constexpr std::uint8_t kPortAUndriven = kPortASupplyOff;

struct WiredLevels {
    bool supplied = false;
    bool reset = false;
    bool rdy0 = false;
};

constexpr WiredLevels WiredFrom(std::uint8_t pins) {
    const bool supplied = (pins & kPortASupplyOff) == 0;
    return {supplied, supplied && (pins & kPortAReset) != 0, (pins & kPortARdy0) != 0};
}

// The pins' levels with `outputs` driven from `values` and the others left to the pull-ups.
constexpr std::uint8_t PortAPins(std::uint8_t values, std::uint8_t outputs) {
    return static_cast<std::uint8_t>((values & outputs) | (kPortAUndriven & ~outputs));
}

// Puts the pins' levels on the wires: the chip's supply and XRES first, then RDY0, so that XRES
// has fallen before a send that RDY0 held starts clocking.
void DrivePortA(std::uint8_t pins, Psoc1Target& target, GpifEngine& gpif);
