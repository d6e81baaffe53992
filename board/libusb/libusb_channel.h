#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "board/driver_channel.h"
#include "board/open_failure.h"

struct libusb_context;
struct libusb_device_handle;

// One line of English that says what went wrong and what helps, for front ends that print it.
std::string_view OpenFailureText(OpenFailure failure);

// The driver channel on libusb-1.0: the board is the N-th USB device (for "Ezusb-N") whose vendor
// and product ID are in the built-in list, and each operation is one synchronous USB transfer.
// Pipe numbers are the indexes of the endpoint descriptors in the first interface of the active
// configuration, in its alternate setting 0, as the EZ-USB general-purpose driver numbers them.
// Every call blocks the calling thread; no call is retried.
class LibusbChannel final : public DriverChannel {
public:
    // The bound of every transfer: what USB allows a device for a control request.
    static constexpr unsigned int kTransferTimeoutMilliseconds = 5000;
    // How many boards one channel can hold open at a time; handles are 0 to this - 1.
    static constexpr std::size_t kMaxOpenBoards = 8;

    LibusbChannel() = default;
    // Closes every board still open and ends the libusb session.
    ~LibusbChannel() override;
    LibusbChannel(const LibusbChannel&) = delete;
    LibusbChannel& operator=(const LibusbChannel&) = delete;

    // Opens the board named "Ezusb-N" (N decimal): the N-th USB device in libusb's list whose
    // IDs are known and that is not an FX2 boot ROM (a device at a boot-ROM ID with the FX2's
    // default descriptors), checks that pipe 2 is a bulk OUT and pipe 3 a bulk IN endpoint, and
    // claims its interface. Returns a handle from 0 up, or kInvalidDeviceHandle; then
    // LastOpenFailure() tells why. Shows nothing.
    DeviceHandle OpenDevice(std::string_view name) override;

    // Releases the interface and closes the device; an unknown handle is ignored. Returns 0.
    std::int32_t CloseDevice(DeviceHandle handle) override;

    // One control transfer on endpoint 0 with the SETUP stage of MakeSetupPacket; blocks until it
    // ends or the time-out passes. Nonzero exactly when the transfer succeeded and, for direction
    // 0, every byte of the data stage went out. A short IN data stage is a success; the bytes it
    // does not cover keep their content. 0 for an unknown handle, a length above 65535, a time-out,
    // a stall or a vanished device. `bytesReturned` gets the data-stage bytes transferred.
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;

    // One bulk OUT transfer of `length` bytes (length 0 sends a zero-length packet) on the pipe's
    // endpoint; blocks until it ends or the time-out passes. Nonzero exactly when every byte went
    // out. 0 for an unknown handle or a pipe that is not a bulk OUT endpoint, a short write, a
    // time-out, a stall or a vanished device. `bytesReturned` gets the bytes that went out.
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;

    // One bulk IN transfer on the pipe's endpoint into a buffer of whole packets, so that a board
    // that sends more than asked cannot overflow it; the first `length` bytes at most are stored
    // into `buffer`, the rest is dropped. Blocks until a short packet ends the transfer, the
    // buffer is full or the time-out passes. Nonzero when the transfer succeeded, a short answer
    // included; 0 for an unknown handle or a pipe that is not a bulk IN endpoint, a time-out, a
    // stall or a vanished device (bytes that did arrive are still stored). `bytesReturned` gets
    // the bytes stored.
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

    // Why the last OpenDevice failed; kNone after a successful one.
    OpenFailure LastOpenFailure() const { return lastOpenFailure_; }
    // The name of the libusb error behind that failure ("LIBUSB_ERROR_ACCESS"), or empty when the
    // failure was found by the channel itself (no matching device, wrong endpoints).
    std::string_view LastOpenUsbError() const { return lastOpenUsbError_; }

private:
    struct Endpoint {
        std::uint8_t address = 0;
        std::uint8_t attributes = 0;
        std::uint16_t maxPacketSize = 0;
    };
    struct UsbDeviceClose {
        void operator()(libusb_device_handle* device) const;
    };
    struct OpenedBoard {
        std::unique_ptr<libusb_device_handle, UsbDeviceClose> device;
        int interfaceNumber = 0;
        std::vector<Endpoint> pipes;            // indexed by pipe number
        std::vector<std::uint8_t> readPackets;  // whole packets of the largest read so far
    };

    // Keeps why the open failed and returns kInvalidDeviceHandle; the second form takes the
    // reason from the libusb error.
    DeviceHandle Fail(OpenFailure failure, int usbError);
    DeviceHandle Fail(int usbError);
    OpenedBoard* Find(DeviceHandle handle);
    const Endpoint* BulkPipe(const OpenedBoard& board, std::int16_t pipe, bool in) const;

    libusb_context* context_ = nullptr;
    std::array<std::optional<OpenedBoard>, kMaxOpenBoards> boards_;
    OpenFailure lastOpenFailure_ = OpenFailure::kNone;
    std::string_view lastOpenUsbError_;
};
