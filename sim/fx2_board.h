#pragma once

#include <cstdint>
#include <memory>

#include "sim/virtual_board.h"

// The virtual board with the firmware of firmware/ in the loop. Every control transfer reaches
// the firmware as a SETUP packet in SETUPDAT (with its EP0 data stages), bulk data passes through
// the modelled endpoint FIFOs, and the firmware's register writes drive the same GPIF engine and
// chip as the instant board's (fx2_model.h). Settings, faults, counts and the test's view are the
// instant board's; the PIO ports and the mode word are read from the firmware's own RAM.
//
// When it is created the board is plugged in: the firmware starts, the host resets the bus and
// enumerates it (device and configuration descriptors, configuration 1) before any transfer of
// the caller; none of that counts as a transfer of the caller's.
//
// The firmware is one C program with one set of variables: each call into it swaps this board's
// copy of them in and out, so several boards may exist, but only one thread may use them.
class Fx2Board final : public VirtualBoard {
public:
    explicit Fx2Board(const VirtualBoardSettings& settings = {});

    // Register accesses that the FX2 would not have taken that way (Fx2Model::Complaints), and
    // enumeration steps that failed; 0 for a sound firmware.
    std::uint32_t Complaints() const;
    // Passes of the firmware's main loop so far.
    std::uint64_t FirmwarePolls() const;
    // A byte of the FX2's register block or FIFO buffers as the firmware left it.
    std::uint8_t Register(std::uint16_t address) const;
};

// The instant board, or with `firmwareInTheLoop` an Fx2Board: what --sim-firmware and
// averlin-sim --firmware choose.
std::unique_ptr<VirtualBoard> MakeVirtualBoard(bool firmwareInTheLoop,
                                               const VirtualBoardSettings& settings = {});
