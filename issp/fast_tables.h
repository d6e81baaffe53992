#pragma once

#include <array>
#include <cstdint>

#include "board/chip_timing.h"
#include "firmware/protocol.h"
#include "issp/vector_tables.h"

// The firmware's table area for the fast mode (firmware/protocol.h, AVERLIN_FAST_TABLE_*), packed
// from the host's own wire-form tables so that they stay the one source of every vector: each
// vector in 3 bytes and each read header in 2, first bit sent in bit 7 of the first byte, the
// fields the firmware fills for each block left 0; then the length of the zero run, the
// handshake's single-write word and the two handshake bounds.
using FastTableArea = std::array<std::uint8_t, AVERLIN_FAST_TABLE_BYTES>;

FastTableArea PackFastTables(const VectorTables& tables);

// The bound the firmware polls a block write's or block read's handshake for, in the area's
// units (AVERLIN_FAST_BOUND_UNIT_US): the host's own bound for that handshake, rounded up.
std::uint16_t FastHandshakeBound(ChipOperation operation);
