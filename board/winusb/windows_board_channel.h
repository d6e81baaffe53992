#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/driver_channel.h"
#include "board/ezusb/ezusb_channel.h"
#include "board/usb_backend.h"
#include "board/winusb/winusb_channel.h"

// The Windows driver through which a board was opened.
enum class WindowsDriver { kNone, kEzusb, kWinUsb };

// "EZ-USB general-purpose driver", "WinUSB", or "none".
std::string_view WindowsDriverName(WindowsDriver driver);

// "WinUSB-N": the key of the N-th board bound to WinUSB, which WindowsBoardChannel opens through
// WinUSB alone, so that it names that board whatever boards the EZ-USB driver has.
std::string WinUsbBoardKey(unsigned number);

// The board on Windows: "\\.\Ezusb-N" through the EZ-USB general-purpose driver first, as the
// board was always reached; when that driver has no such device, the N-th board bound to WinUSB.
// "WinUSB-N" is the N-th board bound to WinUSB, the EZ-USB driver unasked. Every operation on a
// handle goes to the channel that opened it, unchanged.
class WindowsBoardChannel final : public DriverChannel {
public:
    static constexpr std::size_t kMaxOpenBoards = WinUsbChannel::kMaxOpenBoards;

    explicit WindowsBoardChannel(const Win32DeviceCalls& ezusbCalls = RealWin32DeviceCalls(),
                                 const WinUsbCalls& winUsbCalls = RealWinUsbCalls());

    // EzusbChannel's open, then WinUsbChannel's; for "WinUSB-N" WinUsbChannel's alone. Returns a
    // handle of this channel from 0 up, or kInvalidDeviceHandle; then the LastOpenFailure() of
    // each channel asked tells why it failed.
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

    // The driver of the last successful open; kNone before one.
    WindowsDriver DriverInUse() const { return driverInUse_; }
    // Whether the last open failed, and whether it asked the EZ-USB driver (not for "WinUSB-N").
    bool LastOpenFailed() const { return lastOpenFailed_; }
    bool LastOpenAskedEzusb() const { return lastOpenAskedEzusb_; }

    // Whether the EZ-USB driver has the board of `name`, asked as OpenDevice asks it first: its
    // device is opened and closed again at once. False for "WinUSB-N", which it is not asked about.
    bool EzusbHasBoard(std::string_view name);
    // The name WinUsbChannel knows the board of `name` by: "Ezusb-N" for "WinUSB-N", else `name`.
    static std::string WinUsbName(std::string_view name);
    // Whether `name` is a "WinUSB-N", which the EZ-USB driver is never asked about.
    static bool IsWinUsbKey(std::string_view name);

    const EzusbChannel& Ezusb() const { return ezusb_; }
    const WinUsbChannel& WinUsb() const { return winUsb_; }
    // For the upload's settings (firmware, observer).
    WinUsbChannel& WinUsb() { return winUsb_; }

private:
    struct Opened {
        WindowsDriver driver = WindowsDriver::kNone;  // kNone: the slot is free
        DeviceHandle inner = kInvalidDeviceHandle;
    };
    DriverChannel* ChannelOf(DeviceHandle handle, DeviceHandle& inner);

    EzusbChannel ezusb_;
    WinUsbChannel winUsb_;
    std::array<Opened, kMaxOpenBoards> opened_{};
    WindowsDriver driverInUse_ = WindowsDriver::kNone;
    bool lastOpenFailed_ = false;
    bool lastOpenAskedEzusb_ = false;
};
