#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "board/driver_channel.h"
#include "firmware/protocol.h"
#include "sim/engine/board_controller.h"
#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"

// The instant board's firmware on its FX2: a model of the vendor requests, the PIO ports and the
// GPIF behind them, written from the board's side independently of the firmware in firmware/. It
// is described at the top of board_firmware.cpp, its fast mode at the top of board_fast_mode.cpp.
class BoardFirmware final : public BoardController {
public:
    BoardFirmware(GpifEngine& gpif, Psoc1Target& target, const FastModeSettings& fast = {});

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

    // --- The fast mode (board_fast_mode.cpp). ---
    // Whether the request is one of the fast mode's that this firmware takes, with its shape.
    bool KnownFast(const SetupPacket& setup) const;
    // Serves a fast request that KnownFast took; false when it stalls.
    bool Fast(const SetupPacket& setup, std::span<const std::uint8_t> data, std::uint16_t& answer);
    // Whether a bulk OUT packet was kept for the next block request.
    bool KeepFastPacket(std::span<const std::uint8_t> bytes);
    // One block request's work; the answer's status in its low byte, its phase in the high one.
    std::uint16_t ProgramBlock(std::uint16_t block);
    std::uint16_t ReadBlock(std::uint16_t block);
    // What a block request answers before any work (the forced status, no tables, a bad
    // block), or 0 when the work may begin.
    std::uint16_t Refusal(std::uint16_t block) const;
    // The steps of a block's sequence, each one GPIF transfer as the host sends it in the
    // described mode; false when the GPIF or the chip did not finish in time.
    bool SendVector(std::size_t offset, int address, int data);
    // Vectors (or a read header) of `unitBits` bits each, in bytes of their own.
    bool SendCompact(std::span<const std::uint8_t> compact, std::size_t unitBits);
    bool SendZeros();
    bool Handshake(std::size_t boundOffset);
    bool ReadByte(std::uint8_t address, std::uint8_t& byte);
    // The firmware's work before each GPIF transfer of a block (the clocked board's time passes).
    void SetUpTransfer();
    // Waits for the running transfer's end (the clocked board's time moves there).
    bool GpifFinished();
    // A failed block: the GPIF stopped and the chip switched off, as a time-out leaves them.
    std::uint16_t Failed(std::uint8_t phase);
    std::uint16_t AreaWord(std::size_t offset) const;

    const FastModeSettings fast_;
    std::array<std::uint8_t, AVERLIN_FAST_TABLE_BYTES> area_{};
    std::array<bool, AVERLIN_FAST_TABLE_BYTES> areaLoaded_{};
    bool fastInUse_ = false;  // tables have come: a lone bulk OUT packet is a block's data
    std::vector<std::uint8_t> fastPacket_;
    bool fastPacketKept_ = false;
    std::array<std::uint8_t, AVERLIN_ISSP_BLOCK_BYTES> fastIn_{};
    bool fastInReady_ = false;
    std::vector<std::uint8_t> wire_;  // the words of one transfer, as the host would send them

    // The bulk loopback: waiting for its packet, holding it, or holding it for the next read.
    enum class LoopbackState { kOff, kWaiting, kKept, kGivenBack };
    LoopbackState loopback_ = LoopbackState::kOff;
    std::vector<std::uint8_t> kept_;

    GpifEngine& gpif_;
    Psoc1Target& target_;
    std::array<std::uint8_t, kSimPioPorts> ports_{};
    std::uint16_t mode_ = 0;
};
