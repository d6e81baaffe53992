#include "sim/instant/sim_channel.h"

#include <span>

namespace {

constexpr std::string_view kDeviceName = "Ezusb-0";
constexpr std::uint32_t kMaxDataStage = 0xFFFF;

}  // namespace

SimChannel::SimChannel(VirtualBoard& board) : board_(board) {}

DeviceHandle SimChannel::OpenDevice(std::string_view name) {
    if (name != kDeviceName || !board_.Present()) {
        return kInvalidDeviceHandle;
    }
    open_ = true;
    ++opens_;
    return kSimHandle;
}

std::int32_t SimChannel::CloseDevice(DeviceHandle handle) {
    if (Usable(handle)) {
        open_ = false;
        ++closes_;
    }
    return 0;
}

std::int32_t SimChannel::VendorRequest(DeviceHandle handle, std::int32_t direction,
                                       std::int32_t recipient, std::int32_t request,
                                       std::int32_t value, std::int32_t index, std::uint8_t* buffer,
                                       std::uint32_t length, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (!Usable(handle) || length > kMaxDataStage || (length != 0 && buffer == nullptr)) {
        return 0;
    }
    const SetupPacket setup = MakeSetupPacket(direction, recipient, request, value, index, length);
    std::span<std::uint8_t> data;
    if (length != 0) {
        data = std::span<std::uint8_t>(buffer, length);
    }
    return board_.ControlTransfer(setup, data, bytesReturned) ? 1 : 0;
}

std::int32_t SimChannel::BulkWrite(DeviceHandle handle, std::int16_t pipe,
                                   const std::uint8_t* buffer, std::uint32_t length,
                                   std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (!Usable(handle) || (length != 0 && buffer == nullptr)) {
        return 0;
    }
    std::span<const std::uint8_t> bytes;
    if (length != 0) {
        bytes = std::span<const std::uint8_t>(buffer, length);
    }
    std::uint32_t accepted = 0;
    if (!board_.BulkOut(pipe, bytes, &accepted)) {
        return 0;
    }
    bytesReturned = accepted;
    return 1;
}

std::int32_t SimChannel::BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                                  std::uint32_t length, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (!Usable(handle) || (length != 0 && buffer == nullptr)) {
        return 0;
    }
    std::span<std::uint8_t> out;
    if (length != 0) {
        out = std::span<std::uint8_t>(buffer, length);
    }
    return board_.BulkIn(pipe, out, bytesReturned) ? 1 : 0;
}
