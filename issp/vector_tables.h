#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "firmware/protocol.h"

// A VectorStream holds ISSP bits in wire form: bit k is the little-endian 16-bit word at bytes
// 2k and 2k+1, low byte 0 or 1, high byte 0. A table is always sent whole, bit 0 first.
template <std::size_t Bits>
using VectorStream = std::array<std::uint8_t, 2 * Bits>;

// Bits of one vector and of one read header.
inline constexpr std::size_t kVectorBits = AVERLIN_ISSP_VECTOR_BITS;
inline constexpr std::size_t kReadHeaderBits = AVERLIN_ISSP_READ_HEADER_BITS;

// 64 bytes receiving a block read back from the target.
using BlockBuffer = std::array<std::uint8_t, 64>;

// The fourteen tables, built once at start-up; VecWriteByte, VecSetBlock and VecReadByte are
// templates whose fields the target operations fill in place.
struct VectorTables {
    VectorStream<16 * kVectorBits> VecInit1{};
    VectorStream<13 * kVectorBits> VecInit2{};
    VectorStream<19 * kVectorBits> VecInit3{};
    VectorStream<13 * kVectorBits> VecIdSetup{};
    VectorStream<kReadHeaderBits> VecReadF8{};
    VectorStream<kReadHeaderBits> VecReadF9{};
    VectorStream<440> VecZeros{};
    VectorStream<kVectorBits> VecFlashPrep{};
    VectorStream<12 * kVectorBits> VecErase{};
    VectorStream<kVectorBits> VecWriteByte{};
    VectorStream<kVectorBits> VecSetBlock{};
    VectorStream<12 * kVectorBits> VecProgramBlock{};
    VectorStream<12 * kVectorBits> VecReadBlock{};
    VectorStream<kReadHeaderBits> VecReadByte{};
};

// Builds every table from its listed content and presets every byte of blockBuffer to 0xFF.
void BuildVectorTables(VectorTables& tables, BlockBuffer& blockBuffer);

// Writes v into the 8-bit address field or data field of a template (firmware/protocol.h), most
// significant bit first; high bytes and every other word stay as they are.
void FillAddressField(std::span<std::uint8_t> stream, std::uint8_t v);
void FillDataField(std::span<std::uint8_t> stream, std::uint8_t v);
