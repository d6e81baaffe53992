#include "image/hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace {

TEST(HexText, Hex2AndHex4WriteUpperCaseDigitsWithLeadingZeros) {
    struct Case {
        std::uint32_t value;
        std::string_view hex2;
        std::string_view hex4;
    };
    const Case cases[] = {
        {0x0, "00", "0000"},    {0x0A, "0A", "000A"},    {0xFF, "FF", "00FF"},
        {0xAB, "AB", "00AB"},   {0x1FF, "FF", "01FF"},   {0xFFF0, "F0", "FFF0"},
        {0xabcd, "CD", "ABCD"}, {0x12345, "45", "2345"}, {0xFFFFFFFF, "FF", "FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::array<char, 2> two{};
        std::array<char, 4> four{};
        EXPECT_EQ(Hex2(c.value, two), c.hex2);
        EXPECT_EQ(Hex4(c.value, four), c.hex4);
        // The digits live in the caller's buffer.
        EXPECT_EQ(Hex2(c.value, two).data(), two.data());
        EXPECT_EQ(Hex4(c.value, four).data(), four.data());
    }
}

TEST(HexText, ReadHexTextTakesTheDigitsBeforeTheFirstOtherCharacter) {
    struct Case {
        std::string_view text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"7", 7},
        {"1F", 0x1F},
        {"1f", 0x1F},
        {"aBcD", 0xABCD},
        {"FE", 0xFE},
        {"G1", 0},
        {"12G4", 0x12},
        {" 12", 0},
        {"12 ", 0x12},
        {"3\t4", 0x3},
        {"0x10", 0},
        {":10", 0},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"123456789", 0x23456789},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadHexText(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
