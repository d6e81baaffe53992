#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "board/driver_channel.h"
#include "sim/engine/board_controller.h"
#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"

// The instant board's firmware on its FX2: a model of the vendor requests, the PIO ports and the
// GPIF behind them, written from the board's side independently of the firmware in firmware/. It
// is described at the top of board_firmware.cpp.
class BoardFirmware final : public BoardController {
public:
    BoardFirmware(GpifEngine& gpif, Psoc1Target& target);

    bool Control(const SetupPacket& setup, std::span<std::uint8_t> data,
                 std::uint32_t& transferred) override;
    bool BulkOut(std::span<const std::uint8_t> bytes) override;
    bool BulkIn(std::span<std::uint8_t> buffer, bool lossy, std::uint32_t& received) override;

    std::uint8_t Port(int port) const override {
        return ports_[static_cast<std::size_t>(port & 7)];
    }
    std::uint16_t Mode() const override { return mode_; }

    // Whether the request reads port 5, which answers the GPIF's done flag.
    static bool ReadsDoneFlag(const SetupPacket& setup);

private:
    void WritePort(int port, std::uint8_t value);
    // One step of the bulk loopback; false for a step it does not know.
    bool Loopback(std::uint16_t step, std::uint16_t& answer);

    // The bulk loopback: waiting for its packet, holding it, or holding it for the next read.
    enum class LoopbackState { kOff, kWaiting, kKept, kGivenBack };
    LoopbackState loopback_ = LoopbackState::kOff;
    std::vector<std::uint8_t> kept_;

    GpifEngine& gpif_;
    Psoc1Target& target_;
    std::array<std::uint8_t, kSimPioPorts> ports_{};
    std::uint16_t mode_ = 0;
};
