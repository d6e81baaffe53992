#pragma once

#include <cstdint>
#include <span>
#include <string>

// Hex dump: 16 bytes per line, each line led by HEX4 of its address, the halves joined by "-",
// lines ended by CR LF. `count` <= 0 shows no bytes.
std::string FormatHexDump(std::span<const std::uint8_t> bytes, std::uint16_t startAddress,
                          std::int16_t count);

// The same into a caller's buffer (cut to fit), for callers that must not allocate.
std::string_view FormatHexDump(std::span<const std::uint8_t> bytes, std::uint16_t startAddress,
                               std::int16_t count, std::span<char> out);
