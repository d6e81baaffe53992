// The fast mode's table area as the host packs it from its own tables: literal bytes worked out by
// hand from the vectors' bits, and each packed vector read back against the wire form it came from.

#include "issp/fast_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "issp/vector_transmitter.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

std::vector<std::uint8_t> Part(const FastTableArea& area, std::size_t offset, std::size_t bytes) {
    return {area.begin() + static_cast<std::ptrdiff_t>(offset),
            area.begin() + static_cast<std::ptrdiff_t>(offset + bytes)};
}

// Bits of packed bytes as '0'/'1', first bit in bit 7 of the first byte.
std::string PackedBits(std::span<const std::uint8_t> bytes, std::size_t bits) {
    std::string text;
    for (std::size_t k = 0; k < bits; ++k) {
        text += ((bytes[k / 8] >> (7 - k % 8)) & 1u) != 0 ? '1' : '0';
    }
    return text;
}

std::string WireBits(std::span<const std::uint8_t> stream) {
    std::string text;
    for (std::size_t k = 0; k < stream.size() / 2; ++k) {
        text += stream[2 * k] != 0 ? '1' : '0';
    }
    return text;
}

class FastTablesTest : public testing::Test {
protected:
    void SetUp() override { BuildVectorTables(tables, blocks); }
    VectorTables tables{};
    BlockBuffer blocks{};
};

TEST_F(FastTablesTest, PacksEachPartAtItsOffsetMostSignificantBitFirst) {
    const FastTableArea area = PackFastTables(tables);
    // 100 00000000 00000000 000, 100 11111100 00001101 000, 100 11111010 00000000 000.
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_WRITE_BYTE, 3), ElementsAre(0x80, 0x00, 0x00));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_FLASH_PREP, 3), ElementsAre(0x9F, 0x81, 0xA0));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_SET_BLOCK, 3), ElementsAre(0x9F, 0x40, 0x00));
    // PROGRAM_BLOCK's first vector 110 11110111 00000000 000, its tenth 110 11110000 00000010
    // 000 (the write call) and its last 110 11111111 00010010 000; READ_BLOCK's tenth calls 01.
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_PROGRAM_BLOCK, 3), ElementsAre(0xDE, 0xE0, 0x00));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_PROGRAM_BLOCK + 27, 3),
                ElementsAre(0xDE, 0x00, 0x40));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_PROGRAM_BLOCK + 33, 3),
                ElementsAre(0xDF, 0xE2, 0x40));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_READ_BLOCK + 27, 3), ElementsAre(0xDE, 0x00, 0x20));
    // 101 00000000, then the pad bits.
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_READ_BYTE, 2), ElementsAre(0xA0, 0x00));
    // 440 zero bits; the handshake's word 0; the bounds: 10 ms and 0.1 ms of the chip's work and
    // fifty 20 ms pauses, in units of 100 us (10100 and 10001).
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_ZERO_BITS, 2), ElementsAre(0xB8, 0x01));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_HANDSHAKE_WORD, 2), ElementsAre(0x00, 0x00));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_WRITE_BOUND, 2), ElementsAre(0x74, 0x27));
    EXPECT_THAT(Part(area, AVERLIN_FAST_TABLE_READ_BOUND, 2), ElementsAre(0x11, 0x27));
    EXPECT_EQ(area.size(), 91u);
}

TEST_F(FastTablesTest, EveryPackedVectorIsItsWireFormBitForBit) {
    const FastTableArea area = PackFastTables(tables);
    struct Table {
        const char* name;
        std::span<const std::uint8_t> wire;
        std::size_t offset;
    };
    const Table packed[] = {
        {"FLASH_PREP", tables.VecFlashPrep, AVERLIN_FAST_TABLE_FLASH_PREP},
        {"PROGRAM_BLOCK", tables.VecProgramBlock, AVERLIN_FAST_TABLE_PROGRAM_BLOCK},
        {"READ_BLOCK", tables.VecReadBlock, AVERLIN_FAST_TABLE_READ_BLOCK},
    };
    for (const Table& t : packed) {
        const std::size_t vectors = t.wire.size() / (2 * kVectorBits);
        for (std::size_t v = 0; v < vectors; ++v) {
            EXPECT_EQ(PackedBits(std::span(area).subspan(t.offset + 3 * v, 3), kVectorBits),
                      WireBits(t.wire.subspan(2 * kVectorBits * v, 2 * kVectorBits)))
                << t.name << " vector " << v;
            EXPECT_EQ(area[t.offset + 3 * v + 2] & 0x03u, 0u) << t.name << " pad bits";
        }
    }
}

// The templates are packed with the fields the firmware fills at 0, whatever the host's own
// templates held from the last block they sent.
TEST_F(FastTablesTest, TemplatesGoWithTheirFieldsClearedAfterUse) {
    const FastTableArea fresh = PackFastTables(tables);
    FillAddressField(tables.VecWriteByte, 0x5F);
    FillDataField(tables.VecWriteByte, 0xA5);
    FillDataField(tables.VecSetBlock, 0xFF);
    FillAddressField(tables.VecReadByte, 0x3C);
    EXPECT_THAT(PackFastTables(tables), ElementsAreArray(fresh));
}

TEST(FastHandshakeBoundTest, IsTheHostsOwnBoundRoundedUpToTheUnit) {
    for (const ChipOperation operation : {ChipOperation::kWriteBlock, ChipOperation::kReadBlock}) {
        const std::uint32_t us = VectorTransmitter::HandshakeBoundUs(operation);
        const std::uint32_t units = FastHandshakeBound(operation);
        EXPECT_GE(units * AVERLIN_FAST_BOUND_UNIT_US, us);
        EXPECT_LT((units - 1) * AVERLIN_FAST_BOUND_UNIT_US, us);
    }
}

}  // namespace
