#include "board/winusb/usb_string_descriptor.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t kHeaderBytes = 2;  // bLength, bDescriptorType
constexpr char32_t kReplacement = 0xFFFD;

// The descriptor's UTF-16 units, as far as both its length byte and the bytes received go.
std::optional<std::span<const std::uint8_t>> Units(std::span<const std::uint8_t> descriptor) {
    if (descriptor.size() < kHeaderBytes || descriptor[1] != kUsbStringDescriptorType ||
        descriptor[0] < kHeaderBytes) {
        return std::nullopt;
    }
    const std::size_t bytes = std::min<std::size_t>(descriptor[0], descriptor.size());
    return descriptor.subspan(kHeaderBytes, (bytes - kHeaderBytes) & ~std::size_t{1});
}

std::uint16_t UnitAt(std::span<const std::uint8_t> units, std::size_t i) {
    return static_cast<std::uint16_t>(units[2 * i] | (units[2 * i + 1] << 8));
}

void AppendUtf8(std::string& text, char32_t c) {
    const auto put = [&](unsigned value) { text.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        put(static_cast<unsigned>(c));
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::optional<std::uint16_t> FirstUsbLanguage(std::span<const std::uint8_t> descriptor) {
    const auto units = Units(descriptor);
    if (!units || units->empty()) {
        return std::nullopt;
    }
    return UnitAt(*units, 0);
}

std::optional<std::string> UsbStringText(std::span<const std::uint8_t> descriptor) {
    const auto units = Units(descriptor);
    if (!units) {
        return std::nullopt;
    }
    const std::size_t count = units->size() / 2;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t unit = UnitAt(*units, i);
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(UnitAt(*units, i + 1))) {
            const std::uint16_t low = UnitAt(*units, ++i);
            AppendUtf8(text, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(text, kReplacement);
        } else {
            AppendUtf8(text, unit);
        }
    }
    return text;
}
