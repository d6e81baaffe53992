#pragma once

#include <array>
#include <cstdint>
#include <vector>

// What the virtual chip decoded, in order: the events that change it or that it answers, and the
// runs of idle zeros between them (the chip takes them on each edge while it is not busy). Two
// hosts that put the same bits on the wire leave the same log, however they packed the bits into
// USB transfers; a test compares the logs to show that.
enum class ChipEventKind : std::uint8_t {
    kLaunch,         // the chip entered programming mode
    kSramWrite,      // address, data
    kRegisterWrite,  // address, data
    kCall,           // an accepted supervisory call: function, number (block or table), pointer
    kRefusedCall,    // the same, refused (keys, function, flash timing or a block past the flash)
    kBlockWritten,   // block and the 64 bytes the call wrote into the flash
    kBlockRead,      // block and the 64 flash bytes the call copied into SRAM
    kErased,         // every flash byte 0x00
    kByteRead,       // a read header answered: address, the SRAM byte the chip sent
    kIdleBits,       // the idle zeros taken between two vectors or headers: idleBits
};

struct ChipEvent {
    ChipEventKind kind = ChipEventKind::kLaunch;
    std::uint8_t address = 0;  // SRAM or register address; a call's function
    std::uint8_t data = 0;     // the byte written or read; a call's block or table number
    std::uint8_t pointer = 0;  // a call's buffer pointer
    std::uint8_t block = 0;    // the block of kBlockWritten, kBlockRead
    std::uint32_t idleBits = 0;
    std::array<std::uint8_t, 64> bytes{};  // their data

    bool operator==(const ChipEvent&) const = default;
};

using ChipLog = std::vector<ChipEvent>;
