#pragma once

// What a virtual board is made with: the chip in its socket, how long the chip stays busy, and
// the faults a test or a script asks for. Plain values, read once when the board is created
// (faults may be replaced later through VirtualBoard::SetFaults).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/board_clock.h"

inline constexpr std::size_t kSimFlashBytes = 16384;  // 256 blocks of 64 bytes: the largest part
// The family's smaller parts, 4 KB and 8 KB, have the first 64 and 128 of those blocks.
inline constexpr std::size_t kSimFlashKbSizes[] = {4, 8, 16};

// How long the chip holds its data line high after a supervisory call, in rising edges of the
// target clock. Values are taken as at least 2 (the handshake needs the line high when the
// single-write waveform first tests it) and at most kSimMaxBusyClocks. Erase and write outlast
// the 440 zero bits that follow a handshake, so a handshake that ends early shows in the next
// vectors.
struct BusyClocks {
    std::uint32_t readBlock = 40;
    std::uint32_t writeBlock = 600;
    std::uint32_t eraseAll = 800;
    std::uint32_t tableRead = 30;
    std::uint32_t calibrate = 50;
};
inline constexpr std::uint32_t kSimMaxBusyClocks = 50000;

// The shortest ISSP bit period the chip takes, in nanoseconds: the clock must stay low for at
// least half of it before each rising edge, rising edges must lie at least this far apart, and a
// bit the chip drives shows on the line half of it after the edge. A model figure, not a data
// sheet's: 1 us (1 MHz) leaves the 500 kHz that is the fastest clock tried in the model twice its
// half periods, and the described 125 kHz eight times.
inline constexpr std::uint32_t kSimShortestBitNs = 1000;

// Faults on demand. Every n is 1-based and counted from the board's creation; 0 means never.
struct VirtualBoardFaults {
    std::uint32_t refuseVendorRequest = 0;  // the n-th control transfer stalls, without effect
    std::uint32_t refuseBulkWrite = 0;      // the n-th bulk write fails; its bytes are not taken
    std::uint32_t refuseBulkRead = 0;    // the n-th bulk read fails; the input FIFO keeps its data
    std::uint32_t unplugAtTransfer = 0;  // every transfer from the n-th on fails (control and
                                         // bulk counted together): the board is gone
    std::optional<std::uint32_t> bulkReadLimit;  // every bulk read delivers at most this many
                                                 // bytes (a short packet); the rest is dropped
    std::uint32_t shortBulkWrite = 0;  // the n-th bulk write takes only its first half (whole
                                       // words) and reports that length; the rest is lost
    std::uint32_t shortBulkRead = 0;   // the n-th bulk read delivers at most half of what it asks
                                       // (whole words); the rest is dropped
    std::uint32_t silentCall = 0;      // the n-th accepted supervisory call does nothing and never
                                       // raises the data line
    std::uint32_t endlessCall = 0;     // the n-th accepted supervisory call does nothing and holds
                                       // the data line high until the chip is reset or loses power
    // The chip falls silent from its n-th exchange in programming mode (a vector or a read
    // header, counted together) on, as one that lost its contact: it takes no vector, answers no
    // header (the line reads low) and calls nothing, until the board is made anew. A call it is
    // busy with goes on to its end.
    std::uint32_t silentFromExchange = 0;
};

// The instant board's fast mode (firmware/protocol.h), where its firmware runs a block's ISSP
// sequence itself. Fx2Board's is the firmware's own and reads none of this.
struct FastModeSettings {
    bool present = true;  // false: a firmware that predates the fast mode; its requests stall
    // 1 to 4: every block request answers this status at once, as a firmware that failed would
    // (status 1 with the GPIF stopped and the chip switched off, as the firmware leaves them);
    // 0: none.
    std::uint8_t forcedStatus = 0;
};

struct VirtualBoardSettings {
    bool boardPresent = true;  // false: opening the device fails
    bool chipInserted = true;  // false: nothing answers; the data line never goes high
    // Table 0 of the chip: its high byte lands at SRAM 0xF8, its low byte at 0xF9.
    std::uint16_t siliconId = 0x000A;
    // How much flash the chip has: 4096, 8192 or kSimFlashBytes. A block past its end is refused
    // by the chip's read and write calls.
    std::size_t flashBytes = kSimFlashBytes;
    // Flash content from address 0; what it does not cover is erased (0x00); bytes past the
    // chip's flash are ignored.
    std::vector<std::uint8_t> flash;
    BusyClocks busyClocks;
    // The chip's shortest bit period (kSimShortestBitNs); 0: it takes any clock.
    std::uint32_t shortestBitNs = kSimShortestBitNs;
    // Set: bits 1 to 15 of every word the GPIF reads float, filled from this seed (reproducible).
    // Unset: they read 0.
    std::optional<std::uint32_t> noiseSeed;
    VirtualBoardFaults faults;
    FastModeSettings fastMode;
    // Whether the chip keeps the log of what it decoded (chip_log.h; VirtualBoard::ChipEvents()).
    bool keepChipLog = false;
    // Off: the instant board. On: virtual time, with the chip busy for its times in microseconds
    // instead of busyClocks.
    BoardClockSettings clock;
};
