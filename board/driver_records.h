#pragma once

#include <array>
#include <cstdint>

// The input records and control codes of the EZ-USB general-purpose driver. A backend that talks
// to that driver passes a record as the input buffer of DeviceIoControl.

// Control codes of the driver.
inline constexpr std::uint32_t kIoctlVendorRequest = 0x00222059;
inline constexpr std::uint32_t kIoctlBulkWrite = 0x00222051;
inline constexpr std::uint32_t kIoctlBulkRead = 0x0022204E;

// The record of a vendor request: direction, type 2 (vendor), recipient, 0, request, 0, value
// and index low byte first. Direction, recipient and request keep their low 8 bits, value and
// index their low 16. The data-stage length is not part of it: it is the call's buffer length.
using VendorRequestRecord = std::array<std::uint8_t, 10>;

// The record of a bulk transfer: the pipe number sign-extended to 32 bits, low byte first.
using PipeRecord = std::array<std::uint8_t, 4>;

VendorRequestRecord EncodeVendorRequestRecord(std::int32_t direction, std::int32_t recipient,
                                              std::int32_t request, std::int32_t value,
                                              std::int32_t index);

PipeRecord EncodePipeRecord(std::int16_t pipe);
