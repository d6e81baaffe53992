#pragma once

// The sizes both boards share and what the board and the chip count as they work: the engine
// (GPIF, chip) fills the counts, either board shows them.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSimSramBytes = 256;
inline constexpr std::size_t kSimWaveformBytes = 32;
inline constexpr int kSimPioPorts = 8;

// What the board and the chip have seen so far; all counts start at 0 with the board.
struct VirtualBoardCounts {
    std::uint32_t vendorRequests = 0;  // control transfers received, refused ones included
    std::uint32_t refusedVendorRequests = 0;
    std::uint32_t bulkWrites = 0;  // received, refused ones included
    std::uint32_t refusedBulkWrites = 0;
    std::uint32_t bulkReads = 0;  // received, refused ones included
    std::uint32_t refusedBulkReads = 0;
    std::uint32_t clockEdges = 0;         // rising edges of the target clock
    std::uint32_t vectors = 0;            // 22-bit vectors the chip executed in programming mode
    std::uint32_t readHeaders = 0;        // read headers the chip answered
    std::uint32_t silencedExchanges = 0;  // vectors and headers a silent chip let pass
    std::uint32_t supervisoryCalls = 0;   // accepted calls (right keys, known function), faulty
                                          // ones included
    std::uint32_t rejectedCalls = 0;      // calls refused: wrong keys, unknown function, flash
                                          // timing missing
    std::uint32_t readBlockCalls = 0;
    std::uint32_t writeBlockCalls = 0;
    std::uint32_t eraseAllCalls = 0;
    std::uint32_t tableReadCalls = 0;
    std::uint32_t calibrateCalls = 0;
    std::uint32_t launches = 0;  // times the chip entered programming mode
    // Bit edges the chip did not take, their clock being quicker than its shortest bit period.
    std::uint32_t quickEdges = 0;
    // Words the GPIF read before the bit the chip drove for them had settled on the line.
    std::uint32_t earlySamples = 0;
};
