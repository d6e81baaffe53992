#pragma once

#include <cstdint>
#include <span>

#include "image/target_image.h"

// The two per-block procedures that PROG., VERIFY, READ and the dump go through: the ISSP
// sequence sent vector by vector (TargetOperations), or the board's firmware running it for each
// block (FastBlockOperations). Both put the same bits on the wire to the chip.
class BlockOperations {
public:
    virtual ~BlockOperations() = default;

    // Programs block `block` from image bytes 64 * block .. 64 * block + 63. Shows nothing.
    virtual void ProgramBlock(std::uint8_t block, const TargetImage& image) = 0;
    // Reads target addresses 0x20..0x5F of block `block` into destination[0..63] and, when no
    // time-out occurred, shows their dump (labelled from address 0) in Text_BrdDat, repainted.
    virtual void ReadBlock(std::uint8_t block, std::span<std::uint8_t, 64> destination) = 0;
};
