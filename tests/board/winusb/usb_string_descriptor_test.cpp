// The string descriptors as a device may send them: the text as far as both the length byte and
// the bytes received go, UTF-16LE into UTF-8, and nothing for what is not a string descriptor.

#include "board/winusb/usb_string_descriptor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(UsbStringDescriptor, TextIsTakenAsFarAsTheLengthAndTheBytesReceivedGo) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"ASCII", {8, 3, 'A', 0, 'v', 0, '1', 0}, "Av1"},
        {"empty", {2, 3}, ""},
        {"Japanese", {6, 3, 0xF8, 0x66, 0xBC, 0x8F}, "\xE6\x9B\xB8\xE8\xBE\xBC"},  // 書込
        {"a surrogate pair", {6, 3, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // U+1F600
        {"an unpaired surrogate", {6, 3, 0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},
        {"a length beyond what arrived", {20, 3, 'A', 0, 'B', 0}, "AB"},
        {"bytes beyond the length", {4, 3, 'A', 0, 'B', 0}, "A"},
        {"an odd length", {5, 3, 'A', 0, 'B'}, "A"},
        {"another descriptor type", {4, 1, 'A', 0}, std::nullopt},
        {"a length below the header", {1, 3, 'A', 0}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsbStringText(c.bytes), c.text);
    }
}

TEST(UsbStringDescriptor, TheFirstLanguageOfStringZero) {
    EXPECT_EQ(FirstUsbLanguage(std::vector<std::uint8_t>{6, 3, 0x09, 0x04, 0x11, 0x04}), 0x0409);
    EXPECT_EQ(FirstUsbLanguage(std::vector<std::uint8_t>{4, 3, 0x11, 0x04}), 0x0411);
    EXPECT_EQ(FirstUsbLanguage(std::vector<std::uint8_t>{2, 3}), std::nullopt) << "none listed";
    EXPECT_EQ(FirstUsbLanguage(std::vector<std::uint8_t>{4, 3, 0x09}), std::nullopt) << "cut";
    EXPECT_EQ(FirstUsbLanguage(std::vector<std::uint8_t>{4, 2, 0x09, 0x04}), std::nullopt);
}

}  // namespace
