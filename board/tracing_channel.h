#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "board/forwarding_channel.h"

// A channel that passes every call on to another one unchanged and writes one line per call
// to a stream, flushed at once so that the trace survives a program that ends right after.
// Hexadecimal is upper case, bytes are separated by one space:
//
//   open Ezusb-0 -> 3
//   ctrl in req=03 val=0000 idx=0005 len=2 -> ok 80 00
//   ctrl out req=05 val=0000 idx=0001 len=32 01 0F C0 ... 00 -> ok
//   bulk out pipe=2 len=4 01 00 00 00 -> ok
//   bulk in pipe=3 len=24 -> ok 00 00 ...
//   close
//
// A refused transfer ends in "-> fail" and shows no bytes received. Requests, values and indexes
// are written as they reach the board (low 8 and 16 bits); a recipient other than 0 adds
// " rcpt=NN" after the request. Received bytes are the first bytes-returned bytes of the buffer,
// never more than the length. With no bytes to show, the line has none: "len=0 -> ok".
class TracingChannel : public ForwardingChannel {
public:
    // Both must outlive the tracing channel.
    TracingChannel(DriverChannel& inner, std::ostream& trace);

    DeviceHandle OpenDevice(std::string_view name) override;
    std::int32_t CloseDevice(DeviceHandle handle) override;
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

private:
    std::ostream& trace_;
};
