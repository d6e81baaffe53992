#pragma once

// Reading the USB string descriptors that a device gives (USB 2.0, 9.6.7): string 0 lists the
// languages, the others hold UTF-16LE text. What WinUSB hands over is taken as the device sent it:
// a length byte that claims more than arrived, an odd length or a wrong type are not trusted.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr std::uint8_t kUsbStringDescriptorType = 3;

// The first language ID of string descriptor 0; nothing when it lists none.
std::optional<std::uint16_t> FirstUsbLanguage(std::span<const std::uint8_t> descriptor);

// The UTF-8 of a string descriptor's text (an unpaired surrogate becomes U+FFFD); nothing when the
// bytes are not a string descriptor.
std::optional<std::string> UsbStringText(std::span<const std::uint8_t> descriptor);
