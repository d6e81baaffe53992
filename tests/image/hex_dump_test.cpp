#include "image/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

struct DumpCase {
    std::string_view name;
    std::vector<std::uint8_t> bytes;
    std::uint16_t startAddress;
    std::int16_t count;
    std::string_view expected;
};

const std::vector<DumpCase>& Cases() {
    static const std::vector<DumpCase> cases = {
        {.name = "count 0",
         .bytes = Counting(16),
         .startAddress = 0x0000,
         .count = 0,
         .expected = "0000 "},
        {.name = "count 0 keeps the start address",
         .bytes = Counting(16),
         .startAddress = 0x1234,
         .count = 0,
         .expected = "1234 "},
        {.name = "negative count",
         .bytes = Counting(16),
         .startAddress = 0x0000,
         .count = -5,
         .expected = "0000 "},
        {.name = "count 1",
         .bytes = Counting(1),
         .startAddress = 0x0000,
         .count = 1,
         .expected = "0000 00 \r\n"},
        {.name = "count 8 ends in a dash",
         .bytes = Counting(8),
         .startAddress = 0x0000,
         .count = 8,
         .expected = "0000 00 01 02 03 04 05 06 07-\r\n"},
        {.name = "count 9",
         .bytes = Counting(9),
         .startAddress = 0x0000,
         .count = 9,
         .expected = "0000 00 01 02 03 04 05 06 07-08 \r\n"},
        {.name = "count 16",
         .bytes = Counting(16),
         .startAddress = 0x0000,
         .count = 16,
         .expected = "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"},
        {.name = "count 17",
         .bytes = Counting(17),
         .startAddress = 0x0000,
         .count = 17,
         .expected = "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
                     "0010 10 \r\n"},
        {.name = "worked example of 20 bytes",
         .bytes = Counting(20),
         .startAddress = 0x0000,
         .count = 20,
         .expected = "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
                     "0010 10 11 12 13 \r\n"},
        {.name = "a 64-byte block",
         .bytes = Counting(64),
         .startAddress = 0x0000,
         .count = 64,
         .expected = "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
                     "0010 10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F\r\n"
                     "0020 20 21 22 23 24 25 26 27-28 29 2A 2B 2C 2D 2E 2F\r\n"
                     "0030 30 31 32 33 34 35 36 37-38 39 3A 3B 3C 3D 3E 3F\r\n"},
        {.name = "addresses wrap after FFF0",
         .bytes = Counting(33),
         .startAddress = 0xFFF0,
         .count = 33,
         .expected = "FFF0 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
                     "0000 10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F\r\n"
                     "0010 20 \r\n"},
        {.name = "upper case with leading zero",
         .bytes = {0x0A, 0xFF},
         .startAddress = 0x0000,
         .count = 2,
         .expected = "0000 0A FF \r\n"},
        {.name = "the start address only labels",
         .bytes = Counting(3),
         .startAddress = 0x0040,
         .count = 3,
         .expected = "0040 00 01 02 \r\n"},
        {.name = "only the first count bytes",
         .bytes = Counting(20),
         .startAddress = 0x0000,
         .count = 3,
         .expected = "0000 00 01 02 \r\n"},
        {.name = "never past the buffer",
         .bytes = Counting(2),
         .startAddress = 0x0000,
         .count = 40,
         .expected = "0000 00 01 \r\n"},
    };
    return cases;
}

TEST(HexDump, FormatsEachCaseAsListed) {
    for (const DumpCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatHexDump(c.bytes, c.startAddress, c.count), c.expected);
    }
}

TEST(HexDump, FullLinesAreFiftyTwoCharactersAndCrLf) {
    const std::string text = FormatHexDump(Counting(64), 0, 64);
    for (std::size_t line = 0; line < 4; ++line) {
        EXPECT_EQ(text.substr(line * 54 + 52, 2), "\r\n") << "line " << line;
    }
    EXPECT_EQ(text.size(), 4U * 54U);
}

TEST(HexDump, IntoABufferGivesTheSameTextAndItsLength) {
    for (const DumpCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string buffer(c.expected.size(), '#');
        const std::string_view text = FormatHexDump(c.bytes, c.startAddress, c.count, buffer);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.data(), buffer.data());
        if (c.count <= static_cast<int>(c.bytes.size())) {
            EXPECT_EQ(HexDumpLength(c.count), c.expected.size());
        }
    }
}

// Room to spare shows what the dump itself writes: nothing after its last line (no address of a
// line that no byte follows), and nothing past its end.
TEST(HexDump, IntoALargerBufferWritesTheDumpAndNothingMore) {
    for (const DumpCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string buffer(c.expected.size() + 64, '#');
        const std::string_view text = FormatHexDump(c.bytes, c.startAddress, c.count, buffer);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(buffer.substr(c.expected.size()), std::string(64, '#'));
    }
}

TEST(HexDump, IntoAShortBufferIsCutToFitAndWritesNothingBeyond) {
    const std::string full = FormatHexDump(Counting(20), 0, 20);
    for (std::size_t size : {0U, 1U, 5U, 52U, 53U, 60U}) {
        SCOPED_TRACE(size);
        std::string buffer(size + 4, '#');
        const std::string_view text =
            FormatHexDump(Counting(20), 0, 20, std::span(buffer).first(size));
        EXPECT_EQ(text, full.substr(0, size));
        EXPECT_EQ(buffer.substr(size), "####");
    }
}

}  // namespace
