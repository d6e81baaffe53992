#include "text/hex_text.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::size_t kMaxHexDigits = 8;  // of a 32-bit value

// Writes the low 4 × out.size() bits of v, most significant digit first.
std::string_view WriteDigits(std::uint32_t v, std::span<char> out) {
    for (std::size_t i = out.size(); i > 0; --i) {
        out[i - 1] = kDigits[v & 0xFU];
        v >>= 4;
    }
    return {out.data(), out.size()};
}

// The value of `digits` (all digits of `base`, at most maxDigits of them), or nothing.
std::optional<std::uint32_t> ParseAll(std::string_view digits, std::size_t maxDigits, int base) {
    if (digits.empty() || digits.size() > maxDigits) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string_view Hex2(std::uint32_t v, std::span<char, 2> out) {
    return WriteDigits(v, out);
}

std::string_view Hex4(std::uint32_t v, std::span<char, 4> out) {
    return WriteDigits(v, out);
}

std::uint32_t ReadHexText(std::string_view text) {
    std::string_view digits =
        text.substr(0, static_cast<std::size_t>(
                           std::find_if_not(text.begin(), text.end(), IsHexDigit) - text.begin()));
    // The low 32 bits are the last eight digits.
    if (digits.size() > kMaxHexDigits) {
        digits.remove_prefix(digits.size() - kMaxHexDigits);
    }
    return ParseAll(digits, kMaxHexDigits, 16).value_or(0);
}

std::optional<std::uint32_t> ParseHexDigits(std::string_view text, std::size_t maxDigits) {
    return ParseAll(text, std::min(maxDigits, kMaxHexDigits), 16);
}

std::optional<std::uint32_t> ParseDecimalDigits(std::string_view text, std::size_t maxDigits) {
    constexpr std::size_t kMaxDecimalDigits = 9;  // every such number fits 32 bits
    return ParseAll(text, std::min(maxDigits, kMaxDecimalDigits), 10);
}
