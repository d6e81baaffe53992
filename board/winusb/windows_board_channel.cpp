#include "board/winusb/windows_board_channel.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::string_view kWinUsbKeyPrefix = "WinUSB-";

std::optional<unsigned> WinUsbBoardNumber(std::string_view name) {
    return NumberAfterPrefix(name, kWinUsbKeyPrefix);
}

}  // namespace

std::string WinUsbBoardKey(unsigned number) {
    return std::string(kWinUsbKeyPrefix) + std::to_string(number);
}

std::string WindowsBoardChannel::WinUsbName(std::string_view name) {
    const std::optional<unsigned> number = WinUsbBoardNumber(name);
    return number ? BoardName(*number) : std::string(name);
}

bool WindowsBoardChannel::IsWinUsbKey(std::string_view name) {
    return WinUsbBoardNumber(name).has_value();
}

bool WindowsBoardChannel::EzusbHasBoard(std::string_view name) {
    if (IsWinUsbKey(name)) {
        return false;
    }
    const DeviceHandle handle = ezusb_.OpenDevice(name);
    if (handle < 0) {
        return false;
    }
    ezusb_.CloseDevice(handle);
    return true;
}

std::string_view WindowsDriverName(WindowsDriver driver) {
    switch (driver) {
        case WindowsDriver::kEzusb:
            return "EZ-USB general-purpose driver";
        case WindowsDriver::kWinUsb:
            return "WinUSB";
        case WindowsDriver::kNone:
            break;
    }
    return "none";
}

WindowsBoardChannel::WindowsBoardChannel(const Win32DeviceCalls& ezusbCalls,
                                         const WinUsbCalls& winUsbCalls)
    : ezusb_(ezusbCalls), winUsb_(winUsbCalls) {}

DeviceHandle WindowsBoardChannel::OpenDevice(std::string_view name) {
    const auto free = std::find_if(opened_.begin(), opened_.end(), [](const Opened& o) {
        return o.driver == WindowsDriver::kNone;
    });
    if (free == opened_.end()) {
        return kInvalidDeviceHandle;
    }
    Opened opened;
    lastOpenAskedEzusb_ = !IsWinUsbKey(name);
    lastOpenFailed_ = true;
    if (const DeviceHandle handle =
            lastOpenAskedEzusb_ ? ezusb_.OpenDevice(name) : kInvalidDeviceHandle;
        handle >= 0) {
        opened = {WindowsDriver::kEzusb, handle};
    } else if (const DeviceHandle usbHandle = winUsb_.OpenDevice(WinUsbName(name));
               usbHandle >= 0) {
        opened = {WindowsDriver::kWinUsb, usbHandle};
    } else {
        return kInvalidDeviceHandle;
    }
    lastOpenFailed_ = false;
    *free = opened;
    driverInUse_ = opened.driver;
    return static_cast<DeviceHandle>(free - opened_.begin());
}

DriverChannel* WindowsBoardChannel::ChannelOf(DeviceHandle handle, DeviceHandle& inner) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= opened_.size()) {
        return nullptr;
    }
    const Opened& opened = opened_[static_cast<std::size_t>(handle)];
    inner = opened.inner;
    switch (opened.driver) {
        case WindowsDriver::kEzusb:
            return &ezusb_;
        case WindowsDriver::kWinUsb:
            return &winUsb_;
        case WindowsDriver::kNone:
            break;
    }
    return nullptr;
}

std::int32_t WindowsBoardChannel::CloseDevice(DeviceHandle handle) {
    DeviceHandle inner = kInvalidDeviceHandle;
    if (DriverChannel* channel = ChannelOf(handle, inner)) {
        channel->CloseDevice(inner);
        opened_[static_cast<std::size_t>(handle)] = Opened{};
    }
    return 0;
}

std::int32_t WindowsBoardChannel::VendorRequest(DeviceHandle handle, std::int32_t direction,
                                                std::int32_t recipient, std::int32_t request,
                                                std::int32_t value, std::int32_t index,
                                                std::uint8_t* buffer, std::uint32_t length,
                                                std::uint32_t& bytesReturned) {
    DeviceHandle inner = kInvalidDeviceHandle;
    DriverChannel* channel = ChannelOf(handle, inner);
    if (channel == nullptr) {
        bytesReturned = 0;
        return 0;
    }
    return channel->VendorRequest(inner, direction, recipient, request, value, index, buffer,
                                  length, bytesReturned);
}

std::int32_t WindowsBoardChannel::BulkWrite(DeviceHandle handle, std::int16_t pipe,
                                            const std::uint8_t* buffer, std::uint32_t length,
                                            std::uint32_t& bytesReturned) {
    DeviceHandle inner = kInvalidDeviceHandle;
    DriverChannel* channel = ChannelOf(handle, inner);
    if (channel == nullptr) {
        bytesReturned = 0;
        return 0;
    }
    return channel->BulkWrite(inner, pipe, buffer, length, bytesReturned);
}

std::int32_t WindowsBoardChannel::BulkRead(DeviceHandle handle, std::int16_t pipe,
                                           std::uint8_t* buffer, std::uint32_t length,
                                           std::uint32_t& bytesReturned) {
    DeviceHandle inner = kInvalidDeviceHandle;
    DriverChannel* channel = ChannelOf(handle, inner);
    if (channel == nullptr) {
        bytesReturned = 0;
        return 0;
    }
    return channel->BulkRead(inner, pipe, buffer, length, bytesReturned);
}
