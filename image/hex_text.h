#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// HEX2: the low 8 bits of v as two upper-case hexadecimal digits; HEX4: the low 16 bits as four.
// Both write into `out` and return the digits written, so that nothing is allocated.
std::string_view Hex2(std::uint32_t v, std::span<char, 2> out);
std::string_view Hex4(std::uint32_t v, std::span<char, 4> out);

// Reads hexadecimal text: the digits 0-9, A-F and a-f up to the first other character; a text
// without a leading digit reads as 0. The value keeps the low 32 bits of what was read.
std::uint32_t ReadHexText(std::string_view text);
