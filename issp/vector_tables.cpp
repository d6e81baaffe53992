#include "issp/vector_tables.h"

#include <algorithm>
#include <cassert>

namespace {

// One vector as listed: the kind bits in sending order (0b110 is sent 1, 1, 0), the address and
// the data. The tail is 000 in every vector.
struct VectorRow {
    std::uint8_t kind;
    std::uint8_t address;
    std::uint8_t data;
};

// One read header as listed: the kind bits and the address; nothing follows it in the stream.
struct ReadHeaderRow {
    std::uint8_t kind;
    std::uint8_t address;
};

// First word and width of each field of a vector or read header.
constexpr std::size_t kKindWord = 0;
constexpr std::size_t kKindWidth = 3;
constexpr std::size_t kAddressWord = AVERLIN_ISSP_ADDRESS_FIRST_BIT;
constexpr std::size_t kDataWord = AVERLIN_ISSP_DATA_FIRST_BIT;
constexpr std::size_t kByteFieldWidth = AVERLIN_ISSP_FIELD_BITS;

constexpr std::array<VectorRow, 16> kInit1 = {{
    {0b110, 0x50, 0x00},
    {0b000, 0x00, 0x00},
    {0b000, 0x00, 0x00},
    {0b100, 0x7B, 0x20},  // 0x7B here, where the other tables send 0xFB with the data 0x20
    {0b110, 0xF7, 0x00},
    {0b110, 0xF6, 0x08},
    {0b100, 0xF8, 0x3A},
    {0b100, 0xF9, 0x0B},
    {0b110, 0xF5, 0x00},
    {0b110, 0xF4, 0x03},
    {0b100, 0xFB, 0x20},
    {0b110, 0xF9, 0x30},
    {0b110, 0xFA, 0x40},
    {0b110, 0xF0, 0x08},
    {0b110, 0xF8, 0x00},
    {0b110, 0xFF, 0x12},
}};

constexpr std::array<VectorRow, 13> kInit2 = {{
    {0b110, 0xF7, 0x00},
    {0b110, 0xF6, 0x08},
    {0b100, 0xF8, 0x3A},
    {0b100, 0xF9, 0x0B},
    {0b110, 0xF5, 0x00},
    {0b110, 0xF4, 0x03},
    {0b100, 0xFB, 0x20},
    {0b110, 0xF9, 0x30},
    {0b110, 0xFA, 0x40},
    {0b100, 0xFA, 0x01},
    {0b110, 0xF0, 0x06},
    {0b110, 0xF8, 0x00},
    {0b110, 0xFF, 0x12},
}};

constexpr std::array<VectorRow, 19> kInit3 = {{
    {0b110, 0xF7, 0x00}, {0b110, 0xF4, 0x03}, {0b110, 0xF5, 0x00}, {0b110, 0xF6, 0x08},
    {0b110, 0xF8, 0x51}, {0b110, 0xF9, 0xF8}, {0b110, 0xFA, 0x30}, {0b110, 0xFF, 0x12},
    {0b000, 0x00, 0x00}, {0b110, 0xF7, 0x00}, {0b110, 0xF4, 0x03}, {0b110, 0xF5, 0x00},
    {0b110, 0xF6, 0x08}, {0b110, 0xF8, 0x60}, {0b110, 0xF9, 0xEA}, {0b110, 0xFA, 0x30},
    {0b110, 0xF7, 0x10}, {0b110, 0xFF, 0x12}, {0b000, 0x00, 0x00},
}};

constexpr std::array<VectorRow, 12> kErase = {{
    {0b110, 0xF7, 0x00},
    {0b110, 0xF6, 0x40},
    {0b100, 0xF8, 0x3A},
    {0b100, 0xF9, 0x43},
    {0b110, 0xF5, 0x00},
    {0b110, 0xF4, 0x03},
    {0b100, 0xFB, 0x80},
    {0b110, 0xF9, 0x30},
    {0b110, 0xFA, 0x40},
    {0b110, 0xF0, 0x05},
    {0b110, 0xF8, 0x00},
    {0b110, 0xFF, 0x12},
}};

constexpr std::array<VectorRow, 12> kProgramBlock = {{
    {0b110, 0xF7, 0x00},
    {0b110, 0xF6, 0x08},
    {0b100, 0xF8, 0x3A},
    {0b100, 0xF9, 0x0B},
    {0b110, 0xF5, 0x00},
    {0b110, 0xF4, 0x03},
    {0b100, 0xFB, 0x20},
    {0b110, 0xF9, 0x30},
    {0b110, 0xFA, 0x40},
    {0b110, 0xF0, 0x02},
    {0b110, 0xF8, 0x00},
    {0b110, 0xFF, 0x12},
}};

// A copy of `rows` whose vector `index` carries `data` instead.
template <std::size_t N>
constexpr std::array<VectorRow, N> WithData(std::array<VectorRow, N> rows, std::size_t index,
                                            std::uint8_t data) {
    rows[index].data = data;
    return rows;
}

// The same as VecInit2 and VecProgramBlock except the data of vector 9.
constexpr auto kIdSetup = WithData(kInit2, 9, 0x00);
constexpr auto kReadBlock = WithData(kProgramBlock, 9, 0x01);

constexpr std::array<VectorRow, 1> kFlashPrep = {{{0b100, 0xFC, 0x0D}}};
constexpr std::array<VectorRow, 1> kWriteByte = {{{0b100, 0x00, 0x00}}};
constexpr std::array<VectorRow, 1> kSetBlock = {{{0b100, 0xFA, 0x00}}};

constexpr ReadHeaderRow kReadF8 = {0b101, 0xF8};
constexpr ReadHeaderRow kReadF9 = {0b101, 0xF9};
constexpr ReadHeaderRow kReadByte = {0b101, 0x00};

// Writes the low `width` bits of `value` into the low bytes of the words from `firstWord` on,
// most significant bit first.
void WriteField(std::span<std::uint8_t> stream, std::size_t firstWord, std::size_t width,
                unsigned value) {
    assert(stream.size() >= 2 * (firstWord + width));
    for (std::size_t j = 0; j < width; ++j) {
        stream[2 * (firstWord + j)] = static_cast<std::uint8_t>((value >> (width - 1 - j)) & 1U);
    }
}

// The stream is zeroed first, so writing a field sets exactly the low bytes of its 1 bits.
template <std::size_t Bytes, std::size_t Rows>
void EncodeVectors(std::array<std::uint8_t, Bytes>& table,
                   const std::array<VectorRow, Rows>& rows) {
    static_assert(Bytes == 2 * kVectorBits * Rows, "table length must match its vector count");
    std::ranges::fill(table, std::uint8_t{0});
    for (std::size_t i = 0; i < Rows; ++i) {
        const auto vector = std::span(table).subspan(2 * kVectorBits * i, 2 * kVectorBits);
        WriteField(vector, kKindWord, kKindWidth, rows[i].kind);
        FillAddressField(vector, rows[i].address);
        FillDataField(vector, rows[i].data);
    }
}

template <std::size_t Bytes>
void EncodeReadHeader(std::array<std::uint8_t, Bytes>& table, const ReadHeaderRow& row) {
    static_assert(Bytes == 2 * kReadHeaderBits, "a read header is 11 bits");
    std::ranges::fill(table, std::uint8_t{0});
    WriteField(table, kKindWord, kKindWidth, row.kind);
    FillAddressField(table, row.address);
}

}  // namespace

void BuildVectorTables(VectorTables& tables, BlockBuffer& blockBuffer) {
    EncodeVectors(tables.VecInit1, kInit1);
    EncodeVectors(tables.VecInit2, kInit2);
    EncodeVectors(tables.VecInit3, kInit3);
    EncodeVectors(tables.VecIdSetup, kIdSetup);
    EncodeReadHeader(tables.VecReadF8, kReadF8);
    EncodeReadHeader(tables.VecReadF9, kReadF9);
    std::ranges::fill(tables.VecZeros, std::uint8_t{0});
    EncodeVectors(tables.VecFlashPrep, kFlashPrep);
    EncodeVectors(tables.VecErase, kErase);
    EncodeVectors(tables.VecWriteByte, kWriteByte);
    EncodeVectors(tables.VecSetBlock, kSetBlock);
    EncodeVectors(tables.VecProgramBlock, kProgramBlock);
    EncodeVectors(tables.VecReadBlock, kReadBlock);
    EncodeReadHeader(tables.VecReadByte, kReadByte);

    std::ranges::fill(blockBuffer, std::uint8_t{0xFF});
}

void FillAddressField(std::span<std::uint8_t> stream, std::uint8_t v) {
    WriteField(stream, kAddressWord, kByteFieldWidth, v);
}

void FillDataField(std::span<std::uint8_t> stream, std::uint8_t v) {
    WriteField(stream, kDataWord, kByteFieldWidth, v);
}
