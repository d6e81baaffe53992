#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "board/driver_channel.h"
#include "sim/usbredir/board_descriptors.h"

struct usbredirparser;

// The device side ("usb-host" role) of one usbredir connection: presents the board's descriptors
// and turns every vendor request and bulk packet into the driver-channel operation that reaches
// the board behind `channel` (a SimChannel, possibly wrapped in a TracingChannel), so that what
// the board sees is exactly what came through the guest's USB stack. A bulk IN that the board
// cannot serve stays pending, as a NAKing endpoint would, until the guest cancels it.
// Single-threaded: call Service whenever the socket is readable, then Flush.
class UsbredirDevice {
public:
    struct Options {
        BoardIdentity identity;
        // Set: the device is unplugged (device_disconnect) instead of serving the n-th board
        // transfer, vendor requests and bulk packets counted together from 1.
        std::optional<std::uint32_t> unplugAtTransfer;
    };

    // `socket` is a connected stream socket; `handle` is the channel's open device handle.
    UsbredirDevice(int socket, DriverChannel& channel, DeviceHandle handle, const Options& options);
    ~UsbredirDevice();
    UsbredirDevice(const UsbredirDevice&) = delete;
    UsbredirDevice& operator=(const UsbredirDevice&) = delete;

    // Parses what has arrived and answers it. False once the connection has closed or failed.
    bool Service();
    // Writes every queued answer; blocks until the socket took them. False on a write error.
    bool Flush();

    std::uint32_t BoardTransfers() const { return boardTransfers_; }
    bool Unplugged() const { return unplugged_; }

    // Callbacks of the parser; public only for its C entry points.
    void OnHello();
    void OnReset();
    void OnSetConfiguration(std::uint64_t id, std::uint8_t configuration);
    void OnGetConfiguration(std::uint64_t id);
    void OnSetAltSetting(std::uint64_t id, std::uint8_t interface, std::uint8_t alt);
    void OnGetAltSetting(std::uint64_t id, std::uint8_t interface);
    void OnCancel(std::uint64_t id);
    void OnControl(std::uint64_t id, const void* header, std::uint8_t* data, int length);
    void OnBulk(std::uint64_t id, const void* header, std::uint8_t* data, int length);
    int Read(std::uint8_t* data, int count);
    int Write(const std::uint8_t* data, int count);

private:
    struct PendingIn {
        std::uint64_t id;
        std::uint8_t endpoint;
        std::uint32_t length;
    };

    // Counts a board transfer; true when the device must be unplugged instead of serving it.
    bool UnplugNow();
    void AnswerBulk(std::uint64_t id, std::uint8_t endpoint, std::uint8_t status,
                    std::uint32_t length, std::uint8_t* data, int dataLength);

    int socket_;
    DriverChannel& channel_;
    DeviceHandle handle_;
    Options options_;
    usbredirparser* parser_ = nullptr;
    std::uint8_t configuration_ = 0;
    std::uint32_t boardTransfers_ = 0;
    bool unplugged_ = false;
    bool closed_ = false;
    std::vector<PendingIn> pendingIn_;
    std::vector<std::uint8_t> inBuffer_;
};
