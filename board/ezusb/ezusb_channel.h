#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "board/driver_channel.h"
#include "board/open_failure.h"

// The kernel32 calls through which the channel reaches the driver. The real functions are the
// default; a test puts its own in their place to see exactly what the channel passes.
struct Win32DeviceCalls {
    decltype(&::CreateFileA) createFile;
    decltype(&::DeviceIoControl) deviceIoControl;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::GetLastError) getLastError;  // asked only after a failed open
};

// One line of English that says what went wrong and what helps, for front ends that print it.
std::string_view EzusbOpenFailureText(OpenFailure failure);

// kernel32's own CreateFileA, DeviceIoControl, CloseHandle and GetLastError.
Win32DeviceCalls RealWin32DeviceCalls();

// The driver channel on the EZ-USB general-purpose device driver ("\\.\" + name). Each operation
// is exactly one driver call on the calling thread; the device is opened without overlapped I/O,
// so every transfer blocks until the driver has finished it. Keeps no state besides the calls
// and why the last open failed.
class EzusbChannel : public DriverChannel {
public:
    explicit EzusbChannel(const Win32DeviceCalls& calls = RealWin32DeviceCalls());

    // CreateFileA on "\\.\" + name for reading and writing, shared for both, OPEN_EXISTING, no
    // flags. Returns the handle unchanged as a 32-bit value: -1 when it could not be opened; then
    // LastOpenFailure() tells why, from the Windows error of the open.
    DeviceHandle OpenDevice(std::string_view name) override;
    // CloseHandle; its result is not looked at. Returns 0.
    std::int32_t CloseDevice(DeviceHandle handle) override;
    // DeviceIoControl with the vendor-request code and the 10-byte record as input, the data
    // stage as output buffer. Returns the driver's result: nonzero success, 0 failure.
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override;
    // DeviceIoControl with the bulk-write code and the 4-byte pipe record as input, the bytes to
    // send as output buffer. Returns the driver's result.
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override;
    // DeviceIoControl with the bulk-read code and the 4-byte pipe record as input, the buffer
    // to fill as output buffer. Returns the driver's result.
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override;

    // Why the last OpenDevice failed; kNone after a successful one.
    OpenFailure LastOpenFailure() const { return lastOpenFailure_; }
    // The name of the Windows error behind that failure ("ERROR_ACCESS_DENIED", or "Windows error
    // N" for one without a name here); empty after a successful open.
    std::string_view LastOpenWindowsError() const { return lastOpenWindowsError_; }

private:
    // One DeviceIoControl: the record as input, the caller's buffer as output, no overlapped.
    std::int32_t Control(DeviceHandle handle, DWORD code, std::span<std::uint8_t> record,
                         void* buffer, std::uint32_t length, std::uint32_t& bytesReturned);

    Win32DeviceCalls calls_;
    OpenFailure lastOpenFailure_ = OpenFailure::kNone;
    std::string lastOpenWindowsError_;
};
