#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "board/driver_channel.h"
#include "sim/gpif_engine.h"
#include "sim/psoc1_target.h"

// The firmware on the board's FX2: its vendor requests, the PIO ports and the GPIF behind them.
// The model is described at the top of board_firmware.cpp.
class BoardFirmware {
public:
    BoardFirmware(GpifEngine& gpif, Psoc1Target& target);

    // One control transfer: true when the firmware takes it (the answer, if any, written to
    // `data` and its length to `transferred`), false when it stalls. `data` holds at least
    // setup.wLength bytes.
    bool Control(const SetupPacket& setup, std::span<std::uint8_t> data,
                 std::uint32_t& transferred);

    std::uint8_t Port(int port) const { return ports_[static_cast<std::size_t>(port & 7)]; }
    std::uint16_t Mode() const { return mode_; }

private:
    void WritePort(int port, std::uint8_t value);

    GpifEngine& gpif_;
    Psoc1Target& target_;
    std::array<std::uint8_t, kSimPioPorts> ports_{};
    std::uint16_t mode_ = 0;
};
