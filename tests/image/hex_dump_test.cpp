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
        {"count 0", Counting(16), 0x0000, 0, "0000 "},
        {"count 0 keeps the start address", Counting(16), 0x1234, 0, "1234 "},
        {"negative count", Counting(16), 0x0000, -5, "0000 "},
        {"count 1", Counting(1), 0x0000, 1, "0000 00 \r\n"},
        {"count 8 ends in a dash", Counting(8), 0x0000, 8, "0000 00 01 02 03 04 05 06 07-\r\n"},
        {"count 9", Counting(9), 0x0000, 9, "0000 00 01 02 03 04 05 06 07-08 \r\n"},
        {"count 16", Counting(16), 0x0000, 16,
         "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"},
        {"count 17", Counting(17), 0x0000, 17,
         "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
         "0010 10 \r\n"},
        {"worked example of 20 bytes", Counting(20), 0x0000, 20,
         "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
         "0010 10 11 12 13 \r\n"},
        {"a 64-byte block", Counting(64), 0x0000, 64,
         "0000 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
         "0010 10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F\r\n"
         "0020 20 21 22 23 24 25 26 27-28 29 2A 2B 2C 2D 2E 2F\r\n"
         "0030 30 31 32 33 34 35 36 37-38 39 3A 3B 3C 3D 3E 3F\r\n"},
        {"addresses wrap after FFF0", Counting(33), 0xFFF0, 33,
         "FFF0 00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F\r\n"
         "0000 10 11 12 13 14 15 16 17-18 19 1A 1B 1C 1D 1E 1F\r\n"
         "0010 20 \r\n"},
        {"upper case with leading zero", {0x0A, 0xFF}, 0x0000, 2, "0000 0A FF \r\n"},
        {"the start address only labels", Counting(3), 0x0040, 3, "0040 00 01 02 \r\n"},
        {"only the first count bytes", Counting(20), 0x0000, 3, "0000 00 01 02 \r\n"},
        {"never past the buffer", Counting(2), 0x0000, 40, "0000 00 01 \r\n"},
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
