#include "text/hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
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

TEST(HexText, ParseDigitsTakesOnlyAWholeTextOfDigitsWithinTheBound) {
    struct Case {
        std::string_view text;
        std::size_t maxDigits;
        std::optional<std::uint32_t> hex;
        std::optional<std::uint32_t> decimal;
    };
    constexpr std::nullopt_t kNone = std::nullopt;
    const Case cases[] = {
        {.text = "", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "0", .maxDigits = 4, .hex = 0, .decimal = 0},
        {.text = "a", .maxDigits = 4, .hex = 0xA, .decimal = kNone},
        {.text = "FfFf", .maxDigits = 4, .hex = 0xFFFF, .decimal = kNone},
        {.text = "1234", .maxDigits = 4, .hex = 0x1234, .decimal = 1234},
        {.text = "12345", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "00012", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "12G", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = " 12", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "12 ", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "+1", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "-1", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "0x1", .maxDigits = 4, .hex = kNone, .decimal = kNone},
        {.text = "FFFFFFFF", .maxDigits = 8, .hex = 0xFFFFFFFF, .decimal = kNone},
        {.text = "999999999", .maxDigits = 9, .hex = kNone, .decimal = 999999999},
        // The bounds are capped where a 32-bit value could overflow.
        {.text = "100000000", .maxDigits = 20, .hex = kNone, .decimal = 100000000},
        {.text = "4294967296", .maxDigits = 20, .hex = kNone, .decimal = kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" max " << c.maxDigits);
        EXPECT_EQ(ParseHexDigits(c.text, c.maxDigits), c.hex);
        EXPECT_EQ(ParseDecimalDigits(c.text, c.maxDigits), c.decimal);
    }
}

}  // namespace
