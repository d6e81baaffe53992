#pragma once

#include <cstdint>
#include <string_view>

#include "board/driver_channel.h"

// A DriverChannel that passes every call on to another one unchanged. A wrapper that watches,
// counts or traces the traffic derives from it and overrides only the operations it adds to,
// calling the base (or Inner()) for the transfer itself; results go back as the inner channel
// gave them.
class ForwardingChannel : public DriverChannel {
public:
    // `inner` must outlive the forwarding channel.
    explicit ForwardingChannel(DriverChannel& inner) : inner_(inner) {}

    DeviceHandle OpenDevice(std::string_view name) override { return inner_.OpenDevice(name); }
    std::int32_t CloseDevice(DeviceHandle handle) override { return inner_.CloseDevice(handle); }
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        return inner_.VendorRequest(handle, direction, recipient, request, value, index, buffer,
                                    length, bytesReturned);
    }
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override {
        return inner_.BulkWrite(handle, pipe, buffer, length, bytesReturned);
    }
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override {
        return inner_.BulkRead(handle, pipe, buffer, length, bytesReturned);
    }

protected:
    DriverChannel& Inner() const { return inner_; }

private:
    DriverChannel& inner_;
};
