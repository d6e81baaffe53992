#include "issp/vector_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The wire form read back as a string of '0' and '1', one character per word. Words that are
// not 00 00 or 01 00 show as '?', so that no malformed word can pass as a bit.
std::string DecodeBits(std::span<const std::uint8_t> stream) {
    std::string bits;
    for (std::size_t i = 0; i + 1 < stream.size(); i += 2) {
        const bool wellFormed = stream[i + 1] == 0 && stream[i] <= 1;
        bits += wellFormed ? static_cast<char>('0' + stream[i]) : '?';
    }
    return bits;
}

std::string WithoutBlanks(std::string_view listed) {
    std::string bits;
    std::ranges::copy_if(listed, std::back_inserter(bits), [](char c) { return c != ' '; });
    return bits;
}

unsigned FieldValue(std::string_view bits) {
    unsigned value = 0;
    for (char c : bits) {
        value = value * 2 + (c == '1' ? 1U : 0U);
    }
    return value;
}

// The fields of one vector or read header, read from its bits: kind and tail as sent, address and
// data most significant bit first.
struct Fields {
    std::string kind;
    unsigned address = 0;
    unsigned data = 0;
    std::string tail;
    bool operator==(const Fields&) const = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
    *os << "kind " << f.kind << std::hex << std::uppercase << " address 0x" << f.address;
    if (!f.tail.empty()) {
        *os << " data 0x" << f.data << " tail " << f.tail;
    }
}

Fields ReadFields(std::string_view bits) {
    Fields f;
    f.kind = std::string(bits.substr(0, 3));
    f.address = FieldValue(bits.substr(3, 8));
    if (bits.size() > 11) {
        f.data = FieldValue(bits.substr(11, 8));
        f.tail = std::string(bits.substr(19));
    }
    return f;
}

struct TableCase {
    std::string_view name;
    std::span<const std::uint8_t> stream;
    std::size_t bytes;
    int ones;
    // The content in sending order, one entry per vector or read header, as listed for the
    // system (kind, address, data, tail). Empty for the all-zero table.
    std::vector<std::string_view> listed{};
};

std::vector<TableCase> Cases(const VectorTables& t) {
    return {
        {.name = "VecInit1",
         .stream = t.VecInit1,
         .bytes = 704,
         .ones = 121,
         .listed =
             {
                 "110 01010000 00000000 000",
                 "000 00000000 00000000 000",
                 "000 00000000 00000000 000",
                 "100 01111011 00100000 000",
                 "110 11110111 00000000 000",
                 "110 11110110 00001000 000",
                 "100 11111000 00111010 000",
                 "100 11111001 00001011 000",
                 "110 11110101 00000000 000",
                 "110 11110100 00000011 000",
                 "100 11111011 00100000 000",
                 "110 11111001 00110000 000",
                 "110 11111010 01000000 000",
                 "110 11110000 00001000 000",
                 "110 11111000 00000000 000",
                 "110 11111111 00010010 000",
             }},
        {.name = "VecInit2",
         .stream = t.VecInit2,
         .bytes = 572,
         .ones = 118,
         .listed =
             {
                 "110 11110111 00000000 000",
                 "110 11110110 00001000 000",
                 "100 11111000 00111010 000",
                 "100 11111001 00001011 000",
                 "110 11110101 00000000 000",
                 "110 11110100 00000011 000",
                 "100 11111011 00100000 000",
                 "110 11111001 00110000 000",
                 "110 11111010 01000000 000",
                 "100 11111010 00000001 000",
                 "110 11110000 00000110 000",
                 "110 11111000 00000000 000",
                 "110 11111111 00010010 000",
             }},
        {.name = "VecInit3",
         .stream = t.VecInit3,
         .bytes = 836,
         .ones = 169,
         .listed =
             {
                 "110 11110111 00000000 000", "110 11110100 00000011 000",
                 "110 11110101 00000000 000", "110 11110110 00001000 000",
                 "110 11111000 01010001 000", "110 11111001 11111000 000",
                 "110 11111010 00110000 000", "110 11111111 00010010 000",
                 "000 00000000 00000000 000", "110 11110111 00000000 000",
                 "110 11110100 00000011 000", "110 11110101 00000000 000",
                 "110 11110110 00001000 000", "110 11111000 01100000 000",
                 "110 11111001 11101010 000", "110 11111010 00110000 000",
                 "110 11110111 00010000 000", "110 11111111 00010010 000",
                 "000 00000000 00000000 000",
             }},
        {.name = "VecIdSetup",
         .stream = t.VecIdSetup,
         .bytes = 572,
         .ones = 117,
         .listed =
             {
                 "110 11110111 00000000 000",
                 "110 11110110 00001000 000",
                 "100 11111000 00111010 000",
                 "100 11111001 00001011 000",
                 "110 11110101 00000000 000",
                 "110 11110100 00000011 000",
                 "100 11111011 00100000 000",
                 "110 11111001 00110000 000",
                 "110 11111010 01000000 000",
                 "100 11111010 00000000 000",
                 "110 11110000 00000110 000",
                 "110 11111000 00000000 000",
                 "110 11111111 00010010 000",
             }},
        {.name = "VecReadF8",
         .stream = t.VecReadF8,
         .bytes = 22,
         .ones = 7,
         .listed = {"101 11111000"}},
        {.name = "VecReadF9",
         .stream = t.VecReadF9,
         .bytes = 22,
         .ones = 8,
         .listed = {"101 11111001"}},
        {.name = "VecZeros", .stream = t.VecZeros, .bytes = 880, .ones = 0},
        {.name = "VecFlashPrep",
         .stream = t.VecFlashPrep,
         .bytes = 44,
         .ones = 10,
         .listed = {"100 11111100 00001101 000"}},
        {.name = "VecErase",
         .stream = t.VecErase,
         .bytes = 528,
         .ones = 110,
         .listed =
             {
                 "110 11110111 00000000 000",
                 "110 11110110 01000000 000",
                 "100 11111000 00111010 000",
                 "100 11111001 01000011 000",
                 "110 11110101 00000000 000",
                 "110 11110100 00000011 000",
                 "100 11111011 10000000 000",
                 "110 11111001 00110000 000",
                 "110 11111010 01000000 000",
                 "110 11110000 00000101 000",
                 "110 11111000 00000000 000",
                 "110 11111111 00010010 000",
             }},
        {.name = "VecWriteByte",
         .stream = t.VecWriteByte,
         .bytes = 44,
         .ones = 1,
         .listed = {"100 00000000 00000000 000"}},
        {.name = "VecSetBlock",
         .stream = t.VecSetBlock,
         .bytes = 44,
         .ones = 7,
         .listed = {"100 11111010 00000000 000"}},
        {.name = "VecProgramBlock",
         .stream = t.VecProgramBlock,
         .bytes = 528,
         .ones = 109,
         .listed =
             {
                 "110 11110111 00000000 000",
                 "110 11110110 00001000 000",
                 "100 11111000 00111010 000",
                 "100 11111001 00001011 000",
                 "110 11110101 00000000 000",
                 "110 11110100 00000011 000",
                 "100 11111011 00100000 000",
                 "110 11111001 00110000 000",
                 "110 11111010 01000000 000",
                 "110 11110000 00000010 000",
                 "110 11111000 00000000 000",
                 "110 11111111 00010010 000",
             }},
        {.name = "VecReadBlock",
         .stream = t.VecReadBlock,
         .bytes = 528,
         .ones = 109,
         .listed =
             {
                 "110 11110111 00000000 000",
                 "110 11110110 00001000 000",
                 "100 11111000 00111010 000",
                 "100 11111001 00001011 000",
                 "110 11110101 00000000 000",
                 "110 11110100 00000011 000",
                 "100 11111011 00100000 000",
                 "110 11111001 00110000 000",
                 "110 11111010 01000000 000",
                 "110 11110000 00000001 000",
                 "110 11111000 00000000 000",
                 "110 11111111 00010010 000",
             }},
        {.name = "VecReadByte",
         .stream = t.VecReadByte,
         .bytes = 22,
         .ones = 2,
         .listed = {"101 00000000"}},
    };
}

class VectorTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Garbage everywhere first: the build must write every byte of every table.
        auto* raw = reinterpret_cast<std::uint8_t*>(&tables);
        std::fill(raw, raw + sizeof tables, std::uint8_t{0xAA});
        blockBuffer.fill(0x00);
        BuildVectorTables(tables, blockBuffer);
    }

    VectorTables tables;
    BlockBuffer blockBuffer{};
};

TEST_F(VectorTablesTest, EveryTableHasItsLengthWireFormAndOneBitCount) {
    for (const TableCase& c : Cases(tables)) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.stream.size(), c.bytes);
        int ones = 0;
        for (std::size_t i = 0; i < c.stream.size(); ++i) {
            if (i % 2 == 1) {
                EXPECT_EQ(c.stream[i], 0) << "odd byte " << i;
            } else {
                EXPECT_LE(c.stream[i], 1) << "even byte " << i;
                ones += c.stream[i];
            }
        }
        EXPECT_EQ(ones, c.ones);
    }
}

TEST_F(VectorTablesTest, EveryVectorHoldsItsListedFields) {
    for (const TableCase& c : Cases(tables)) {
        SCOPED_TRACE(c.name);
        const std::string bits = DecodeBits(c.stream);
        if (c.listed.empty()) {
            EXPECT_EQ(bits, std::string(440, '0'));
            continue;
        }
        const std::size_t width = WithoutBlanks(c.listed.front()).size();
        ASSERT_EQ(bits.size(), width * c.listed.size());
        for (std::size_t v = 0; v < c.listed.size(); ++v) {
            const std::string expected = WithoutBlanks(c.listed[v]);
            const std::string actual = bits.substr(v * width, width);
            EXPECT_EQ(ReadFields(actual), ReadFields(expected)) << "vector " << v;
            EXPECT_EQ(actual, expected) << "vector " << v;
        }
    }
}

TEST_F(VectorTablesTest, Init1BeginsWithItsFirstVectorAndFortyFourZeroBits) {
    const std::string bits = DecodeBits(tables.VecInit1);
    EXPECT_EQ(bits.substr(0, 66), "1100101000000000000000" + std::string(44, '0'));
    EXPECT_EQ(ReadFields(bits.substr(3 * kVectorBits, kVectorBits)).address, 0x7BU);
}

TEST_F(VectorTablesTest, Init3EndsWithTwentyTwoZeroBitsAndItsVectorEightIsZero) {
    const std::string bits = DecodeBits(tables.VecInit3);
    EXPECT_EQ(bits.substr(bits.size() - 22), std::string(22, '0'));
    EXPECT_EQ(bits.substr(8 * kVectorBits, kVectorBits), std::string(22, '0'));
}

TEST_F(VectorTablesTest, BlockBufferIsPresetToFF) {
    EXPECT_TRUE(std::ranges::all_of(blockBuffer, [](std::uint8_t b) { return b == 0xFF; }));
}

struct FillCase {
    std::string_view name;
    std::span<std::uint8_t> stream;
    int address;  // -1: the address field is not filled
    int data;     // -1: the data field is not filled
    std::string_view expected;
};

TEST_F(VectorTablesTest, FilledTemplatesCarryTheirValuesMostSignificantBitFirst) {
    const FillCase cases[] = {
        {.name = "write byte 0x20/0xA5",
         .stream = tables.VecWriteByte,
         .address = 0x20,
         .data = 0xA5,
         .expected = "100 00100000 10100101 000"},
        {.name = "write byte 0x5F/0x00",
         .stream = tables.VecWriteByte,
         .address = 0x5F,
         .data = 0x00,
         .expected = "100 01011111 00000000 000"},
        {.name = "set block 0xFF",
         .stream = tables.VecSetBlock,
         .address = -1,
         .data = 0xFF,
         .expected = "100 11111010 11111111 000"},
        {.name = "read byte 0x5F",
         .stream = tables.VecReadByte,
         .address = 0x5F,
         .data = -1,
         .expected = "101 01011111"},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address >= 0) {
            FillAddressField(c.stream, static_cast<std::uint8_t>(c.address));
        }
        if (c.data >= 0) {
            FillDataField(c.stream, static_cast<std::uint8_t>(c.data));
        }
        EXPECT_EQ(DecodeBits(c.stream), WithoutBlanks(c.expected));
    }
}

TEST_F(VectorTablesTest, SetBlockFilledWithZeroIsItsStartUpContentAgain) {
    const auto startUp = tables.VecSetBlock;
    FillDataField(tables.VecSetBlock, 0xFF);
    ASSERT_NE(tables.VecSetBlock, startUp);
    FillDataField(tables.VecSetBlock, 0x00);
    EXPECT_EQ(tables.VecSetBlock, startUp);
}

// Every value, into a buffer of marker bytes: only the low bytes of the field's eight words change.
TEST(VectorFieldFill, WritesOnlyTheLowBytesOfItsEightWords) {
    struct Field {
        std::string_view name;
        void (*fill)(std::span<std::uint8_t>, std::uint8_t);
        std::size_t firstWord;
    };
    const Field fields[] = {{"address", FillAddressField, 3}, {"data", FillDataField, 11}};
    for (const Field& f : fields) {
        for (unsigned v = 0; v < 256; ++v) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(v));
            std::array<std::uint8_t, 2 * kVectorBits> stream;
            stream.fill(0xEE);
            f.fill(stream, static_cast<std::uint8_t>(v));
            for (std::size_t i = 0; i < stream.size(); ++i) {
                const std::size_t word = i / 2;
                const bool inField = i % 2 == 0 && word >= f.firstWord && word < f.firstWord + 8;
                const unsigned expected = inField ? (v >> (7 - (word - f.firstWord))) & 1U : 0xEEU;
                ASSERT_EQ(stream[i], expected) << "byte " << i;
            }
        }
    }
}

TEST_F(VectorTablesTest, WriteByteKeepsKindAndTailWhateverIsFilledIn) {
    for (unsigned address = 0; address < 256; ++address) {
        for (unsigned data = 0; data < 256; ++data) {
            FillAddressField(tables.VecWriteByte, static_cast<std::uint8_t>(address));
            FillDataField(tables.VecWriteByte, static_cast<std::uint8_t>(data));
            const Fields f = ReadFields(DecodeBits(tables.VecWriteByte));
            ASSERT_EQ(f, (Fields{.kind = "100", .address = address, .data = data, .tail = "000"}));
        }
    }
}

}  // namespace
