#pragma once

#include <cstdint>
#include <span>

#include "board/driver_channel.h"

// What sits behind the board's USB connector: the firmware and the FX2's endpoints. Each virtual
// board puts its own here over the shared GPIF engine and chip; the cable side
// (virtual_board.cpp) counts every transfer and applies the faults before it asks.
class BoardController {
public:
    virtual ~BoardController() = default;

    // One control transfer, as VirtualBoard::ControlTransfer describes it.
    virtual bool Control(const SetupPacket& setup, std::span<std::uint8_t> data,
                         std::uint32_t& transferred) = 0;
    // Bytes on the bulk OUT endpoint (EP2); false when the endpoint does not take them.
    virtual bool BulkOut(std::span<const std::uint8_t> bytes) = 0;
    // One packet of the bulk IN endpoint (EP6), at most buffer.size() bytes of it, into
    // `buffer`; false (received = 0) when there is none. `lossy`: what the packet holds beyond
    // the buffer is lost.
    virtual bool BulkIn(std::span<std::uint8_t> buffer, bool lossy, std::uint32_t& received) = 0;

    // The last value the host wrote to PIO port (port AND 7), and the last mode word (0 before
    // any), as the firmware keeps them.
    virtual std::uint8_t Port(int port) const = 0;
    virtual std::uint16_t Mode() const = 0;
};
