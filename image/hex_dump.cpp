#include "image/hex_dump.h"

#include <algorithm>
#include <array>

#include "text/hex_text.h"

namespace {

constexpr int kBytesPerLine = 16;
constexpr int kBytesPerHalf = 8;
constexpr std::string_view kLineEnd = "\r\n";

// Appends to a fixed buffer and drops whatever no longer fits.
class BoundedText {
public:
    explicit BoundedText(std::span<char> out) : out_(out) {}

    void Append(std::string_view text) {
        const std::size_t n = std::min(text.size(), out_.size() - used_);
        std::copy_n(text.begin(), n, out_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += n;
    }

    void AppendAddress(std::uint32_t address) {
        std::array<char, 4> digits;
        Append(Hex4(address, digits));
        Append(" ");
    }

    std::string_view Text() const { return {out_.data(), used_}; }

private:
    std::span<char> out_;
    std::size_t used_ = 0;
};

int ShownCount(std::span<const std::uint8_t> bytes, std::int16_t count) {
    return static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(count, 0)), bytes.size()));
}

}  // namespace

std::string FormatHexDump(std::span<const std::uint8_t> bytes, std::uint16_t startAddress,
                          std::int16_t count) {
    std::string text(HexDumpLength(ShownCount(bytes, count)), '\0');
    text.resize(FormatHexDump(bytes, startAddress, count, text).size());
    return text;
}

std::string_view FormatHexDump(std::span<const std::uint8_t> bytes, std::uint16_t startAddress,
                               std::int16_t count, std::span<char> out) {
    const int shown = ShownCount(bytes, count);
    BoundedText text(out);
    std::uint32_t address = startAddress;
    text.AppendAddress(address);
    int column = 0;
    for (int i = 0; i < shown; ++i) {
        std::array<char, 2> digits;
        text.Append(Hex2(bytes[static_cast<std::size_t>(i)], digits));
        ++column;
        if (column == kBytesPerHalf) {
            text.Append("-");
        } else if (column == kBytesPerLine) {
            text.Append(kLineEnd);
            column = 0;
            if (i < shown - 1) {
                // Hex4 keeps the low 16 bits, so FFF0 is followed by 0000.
                address += static_cast<std::uint32_t>(kBytesPerLine);
                text.AppendAddress(address);
            }
        } else {
            text.Append(" ");
        }
    }
    if (column != 0) {
        text.Append(kLineEnd);
    }
    return text.Text();
}
