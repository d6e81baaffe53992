#include "image/hex_text.h"

#include <cstddef>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Writes the low 4 × out.size() bits of v, most significant digit first.
std::string_view WriteDigits(std::uint32_t v, std::span<char> out) {
    for (std::size_t i = out.size(); i > 0; --i) {
        out[i - 1] = kDigits[v & 0xFU];
        v >>= 4;
    }
    return {out.data(), out.size()};
}

// The value of one hexadecimal digit, or -1 for any other character.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string_view Hex2(std::uint32_t v, std::span<char, 2> out) {
    return WriteDigits(v, out);
}

std::string_view Hex4(std::uint32_t v, std::span<char, 4> out) {
    return WriteDigits(v, out);
}

std::uint32_t ReadHexText(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = DigitValue(c);
        if (digit < 0) {
            break;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}
