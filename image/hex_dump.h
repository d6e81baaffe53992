#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hex dump: 16 bytes per line, each line led by HEX4 of its address, the halves joined by "-",
// lines ended by CR LF. `count` <= 0 shows no bytes; at most bytes.size() bytes are shown.
std::string FormatHexDump(std::span<const std::uint8_t> bytes, std::uint16_t startAddress,
                          std::int16_t count);

// Characters in the dump of `count` bytes: an address and a blank, 3 per byte (digits and a
// separator; the CR LF that ends a full line takes one more), a new address for every line that
// follows a full one, and the CR LF of a partial last line.
constexpr std::size_t HexDumpLength(int count) {
    if (count <= 0) {
        return 5;
    }
    const auto n = static_cast<std::size_t>(count);
    return 5 + 3 * n + n / 16 + 5 * ((n - 1) / 16) + (n % 16 != 0 ? 2 : 0);
}

// The same into a caller's buffer (cut to fit), for callers that must not allocate.
std::string_view FormatHexDump(std::span<const std::uint8_t> bytes, std::uint16_t startAddress,
                               std::int16_t count, std::span<char> out);
