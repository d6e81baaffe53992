#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Hexadecimal and decimal text, written and read in one place for every layer above: the
// window's texts, the HEX records, the trace lines and the command-line values.

// HEX2: the low 8 bits of v as two upper-case hexadecimal digits; HEX4: the low 16 bits as four.
// Both write into `out` and return the digits written, so that nothing is allocated.
std::string_view Hex2(std::uint32_t v, std::span<char, 2> out);
std::string_view Hex4(std::uint32_t v, std::span<char, 4> out);

// 0-9, A-F or a-f.
bool IsHexDigit(char c);

// Reads hexadecimal text: the digits 0-9, A-F and a-f up to the first other character; a text
// without a leading digit reads as 0. The value keeps the low 32 bits of what was read.
std::uint32_t ReadHexText(std::string_view text);

// A text that is wholly 1 to maxDigits hexadecimal digits (either case, no prefix, no sign, no
// space): its value; anything else: nothing. maxDigits is at most 8.
std::optional<std::uint32_t> ParseHexDigits(std::string_view text, std::size_t maxDigits);

// The same for 1 to maxDigits decimal digits; maxDigits is at most 9.
std::optional<std::uint32_t> ParseDecimalDigits(std::string_view text, std::size_t maxDigits);
