#pragma once

#include <cstdint>
#include <string_view>

#include "board/driver_channel.h"
#include "sim/instant/virtual_board.h"

// The driver channel to a VirtualBoard, in process. Each operation becomes the transfer that the
// driver would put on the cable (the SETUP packet formed by MakeSetupPacket, the data stage, the
// bulk bytes) and reaches the board as such; results follow the driver's convention (nonzero =
// success). Nothing blocks: the board answers at once.
class SimChannel : public DriverChannel {
public:
    explicit SimChannel(VirtualBoard& board);

    // "Ezusb-0" on a present board gives kSimHandle; any other name, or no board, gives -1.
    DeviceHandle OpenDevice(std::string_view name) override;
    // Closes the handle if it is the open one. Always returns 0.
    std::int32_t CloseDevice(DeviceHandle handle) override;
    // 0 on a handle that is not open, for a data stage over 65535 bytes or a null buffer with a
    // data stage, and when the board stalls; otherwise nonzero with bytesReturned = data bytes.
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;
    // 0 on a handle that is not open or when the board refuses the bytes; else nonzero with
    // bytesReturned = the bytes the board took (length, or fewer for a short write).
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;
    // 0 on a handle that is not open or when the board has nothing to send; else nonzero with
    // bytesReturned = bytes stored (at most length).
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

    // How often the device was opened successfully and closed (on the open handle).
    std::uint32_t Opens() const { return opens_; }
    std::uint32_t Closes() const { return closes_; }
    bool IsOpen() const { return open_; }

    static constexpr DeviceHandle kSimHandle = 1;

private:
    bool Usable(DeviceHandle handle) const { return open_ && handle == kSimHandle; }

    VirtualBoard& board_;
    bool open_ = false;
    std::uint32_t opens_ = 0;
    std::uint32_t closes_ = 0;
};
