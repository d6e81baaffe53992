#include "issp/fast_tables.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "issp/vector_transmitter.h"

namespace {

// Packs `bits` wire-form bits (one 16-bit word each, the bit in the low byte) into `out`, the
// first bit into bit 7 of out[0]; the pad bits of the last byte stay 0.
void PackBits(std::span<const std::uint8_t> stream, std::size_t bits, std::span<std::uint8_t> out) {
    std::ranges::fill(out, std::uint8_t{0});
    for (std::size_t k = 0; k < bits; ++k) {
        if ((stream[2 * k] & 1u) != 0) {
            out[k / 8] = static_cast<std::uint8_t>(out[k / 8] | (0x80u >> (k % 8)));
        }
    }
}

// Each vector of `stream` into its own AVERLIN_FAST_VECTOR_BYTES, from area offset `offset`.
void PackVectors(std::span<const std::uint8_t> stream, FastTableArea& area, std::size_t offset) {
    const std::size_t vectors = stream.size() / (2 * kVectorBits);
    for (std::size_t v = 0; v < vectors; ++v) {
        PackBits(stream.subspan(2 * kVectorBits * v, 2 * kVectorBits), kVectorBits,
                 std::span(area).subspan(offset + AVERLIN_FAST_VECTOR_BYTES * v,
                                         AVERLIN_FAST_VECTOR_BYTES));
    }
}

void PutWord(FastTableArea& area, std::size_t offset, std::uint32_t value) {
    area[offset] = static_cast<std::uint8_t>(value & 0xFFu);
    area[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
}

}  // namespace

std::uint16_t FastHandshakeBound(ChipOperation operation) {
    const std::uint32_t us = VectorTransmitter::HandshakeBoundUs(operation);
    const std::uint32_t units = (us + AVERLIN_FAST_BOUND_UNIT_US - 1) / AVERLIN_FAST_BOUND_UNIT_US;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(units, 0xFFFFu));
}

FastTableArea PackFastTables(const VectorTables& tables) {
    FastTableArea area{};
    // The templates as the firmware starts from them: the fields it fills for each block are 0.
    VectorStream<kVectorBits> writeByte = tables.VecWriteByte;
    FillAddressField(writeByte, 0);
    FillDataField(writeByte, 0);
    VectorStream<kVectorBits> setBlock = tables.VecSetBlock;
    FillDataField(setBlock, 0);
    VectorStream<kReadHeaderBits> readByte = tables.VecReadByte;
    FillAddressField(readByte, 0);

    PackVectors(writeByte, area, AVERLIN_FAST_TABLE_WRITE_BYTE);
    PackVectors(tables.VecFlashPrep, area, AVERLIN_FAST_TABLE_FLASH_PREP);
    PackVectors(setBlock, area, AVERLIN_FAST_TABLE_SET_BLOCK);
    PackVectors(tables.VecProgramBlock, area, AVERLIN_FAST_TABLE_PROGRAM_BLOCK);
    PackVectors(tables.VecReadBlock, area, AVERLIN_FAST_TABLE_READ_BLOCK);
    PackBits(readByte, kReadHeaderBits,
             std::span(area).subspan(AVERLIN_FAST_TABLE_READ_BYTE, AVERLIN_FAST_READ_HEADER_BYTES));
    PutWord(area, AVERLIN_FAST_TABLE_ZERO_BITS,
            static_cast<std::uint32_t>(tables.VecZeros.size() / 2));
    PutWord(area, AVERLIN_FAST_TABLE_HANDSHAKE_WORD, static_cast<std::uint32_t>(kHandshakeWord));
    PutWord(area, AVERLIN_FAST_TABLE_WRITE_BOUND, FastHandshakeBound(ChipOperation::kWriteBlock));
    PutWord(area, AVERLIN_FAST_TABLE_READ_BOUND, FastHandshakeBound(ChipOperation::kReadBlock));
    return area;
}
