#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "board/driver_channel.h"

// A board that answers every request at once: each IN data stage reads 0x80 0x00 (so the done
// flag of port 5 is always set), each bulk read brings zero words, and every transfer succeeds
// in full. What remains of a command's time on it is the host's own work.
class NullChannel : public DriverChannel {
public:
    DeviceHandle OpenDevice(std::string_view) override { return 1; }
    std::int32_t CloseDevice(DeviceHandle) override { return 0; }

    std::int32_t VendorRequest(DeviceHandle, std::int32_t direction, std::int32_t,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        ++transactions;
        // PIO port 0 set to 0x00 (request 2, index 0): the first one of a command begins target
        // access; the launch sequence's 0x00 comes later.
        if (request == 2 && value == 0 && index == 0 && onAccessBegin != nullptr) {
            onAccessBegin();
        }
        if (direction == kDirectionBoardToHost && length >= 2) {
            buffer[0] = 0x80;
            buffer[1] = 0x00;
        }
        bytesReturned = length;
        return 1;
    }
    std::int32_t BulkWrite(DeviceHandle, std::int16_t, const std::uint8_t*, std::uint32_t length,
                           std::uint32_t& bytesReturned) override {
        ++transactions;
        bytesReturned = length;
        return 1;
    }
    std::int32_t BulkRead(DeviceHandle, std::int16_t, std::uint8_t* buffer, std::uint32_t length,
                          std::uint32_t& bytesReturned) override {
        ++transactions;
        std::fill(buffer, buffer + length, std::uint8_t{0});
        bytesReturned = length;
        return 1;
    }

    std::uint64_t transactions = 0;
    // Called at every request that writes 0x00 to PIO port 0.
    void (*onAccessBegin)() = nullptr;
};
