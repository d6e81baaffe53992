#pragma once

// The virtual programmer board: the board's firmware, its GPIF and a PSoC1 in the socket, seen
// from their side of the cable. It decodes what arrives (SETUP packets, data stages, bulk bytes,
// the bits clocked into the chip) and answers as the board and the chip would. It knows nothing
// of the host's tables or command constants, so a wrong byte on the host side shows as a wrong
// answer here. One caller at a time; nothing here blocks or sleeps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "board/driver_channel.h"

inline constexpr std::size_t kSimFlashBytes = 16384;  // 256 blocks of 64 bytes
inline constexpr std::size_t kSimSramBytes = 256;
inline constexpr std::size_t kSimWaveformBytes = 32;
inline constexpr int kSimPioPorts = 8;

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

// Faults on demand. Every n is 1-based and counted from the board's creation; 0 means never.
struct VirtualBoardFaults {
    std::uint32_t refuseVendorRequest = 0;  // the n-th control transfer stalls, without effect
    std::uint32_t refuseBulkWrite = 0;      // the n-th bulk write fails; its bytes are not taken
    std::uint32_t refuseBulkRead = 0;    // the n-th bulk read fails; the input FIFO keeps its data
    std::uint32_t unplugAtTransfer = 0;  // every transfer from the n-th on fails (control and
                                         // bulk counted together): the board is gone
    std::optional<std::uint32_t> bulkReadLimit;  // every bulk read delivers at most this many
                                                 // bytes (a short packet); the rest is dropped
    std::uint32_t silentCall = 0;   // the n-th accepted supervisory call does nothing and never
                                    // raises the data line
    std::uint32_t endlessCall = 0;  // the n-th accepted supervisory call does nothing and holds
                                    // the data line high until the chip loses power
};

struct VirtualBoardSettings {
    bool boardPresent = true;  // false: opening the device fails
    bool chipInserted = true;  // false: nothing answers; the data line never goes high
    // Table 0 of the chip: its high byte lands at SRAM 0xF8, its low byte at 0xF9.
    std::uint16_t siliconId = 0x000A;
    // Flash content from address 0; what it does not cover is erased (0x00); bytes past 16 KB
    // are ignored.
    std::vector<std::uint8_t> flash;
    BusyClocks busyClocks;
    // Set: bits 1 to 15 of every word the GPIF reads float, filled from this seed (reproducible).
    // Unset: they read 0.
    std::optional<std::uint32_t> noiseSeed;
    VirtualBoardFaults faults;
};

// What the board and the chip have seen so far; all counts start at 0 with the board.
struct VirtualBoardCounts {
    std::uint32_t vendorRequests = 0;  // control transfers received, refused ones included
    std::uint32_t refusedVendorRequests = 0;
    std::uint32_t bulkWrites = 0;  // received, refused ones included
    std::uint32_t refusedBulkWrites = 0;
    std::uint32_t bulkReads = 0;  // received, refused ones included
    std::uint32_t refusedBulkReads = 0;
    std::uint32_t clockEdges = 0;        // rising edges of the target clock
    std::uint32_t vectors = 0;           // 22-bit vectors the chip executed in programming mode
    std::uint32_t readHeaders = 0;       // read headers the chip answered
    std::uint32_t supervisoryCalls = 0;  // accepted calls (right keys, known function), faulty
                                         // ones included
    std::uint32_t rejectedCalls = 0;     // calls refused: wrong keys, unknown function, flash
                                         // timing missing
    std::uint32_t readBlockCalls = 0;
    std::uint32_t writeBlockCalls = 0;
    std::uint32_t eraseAllCalls = 0;
    std::uint32_t tableReadCalls = 0;
    std::uint32_t calibrateCalls = 0;
    std::uint32_t launches = 0;  // times the chip entered programming mode
};

class VirtualBoard {
public:
    explicit VirtualBoard(const VirtualBoardSettings& settings = {});
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // --- The board's side of the cable. ---

    // Whether a board is plugged in (the settings' boardPresent); opening a device checks this.
    bool Present() const;

    // One control transfer as it arrives at the board. `data` holds at least setup.wLength bytes:
    // for a host-to-board request the first wLength are the data stage; for board-to-host the
    // answer is written to its start. Returns true when the board completed the transfer, with
    // `transferred` = bytes of the data stage; false when it stalled (unknown request, wrong
    // direction or data-stage length, a fault), with `transferred` = 0. The GPIF work the request
    // starts has run when it returns.
    bool ControlTransfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                         std::uint32_t& transferred);

    // Bytes on the bulk OUT pipe (number 2, as the driver numbers pipes): 16-bit words, low byte
    // first, for the running write transfer. Returns false for another pipe, an odd length, no
    // write transfer running, more words than the transfer still needs, or a fault. The GPIF has
    // clocked the words it could when it returns.
    bool BulkOut(int pipe, std::span<const std::uint8_t> bytes);

    // Drains the input FIFO on the bulk IN pipe (number 3): at most buffer.size() bytes into
    // `buffer`, `received` = bytes delivered. Returns false for another pipe, an empty FIFO or a
    // fault (`received` = 0).
    bool BulkIn(int pipe, std::span<std::uint8_t> buffer, std::uint32_t& received);

    // --- The test's view. ---

    // Replaces the faults; the n of each is still counted from the board's creation.
    void SetFaults(const VirtualBoardFaults& faults);

    // The chip's flash; writing to it changes a chip byte (it survives power-off like flash).
    std::span<std::uint8_t, kSimFlashBytes> Flash();
    std::span<const std::uint8_t, kSimFlashBytes> Flash() const;
    // The chip's SRAM (cleared when it loses power).
    std::span<const std::uint8_t, kSimSramBytes> Sram() const;

    // The last value written to PIO port (port AND 7); port 5 is the GPIF idle setting.
    std::uint8_t PioPort(int port) const;
    // The mode word of the last operating-mode request (0 before any).
    std::uint16_t OperatingMode() const;
    // The 32 bytes loaded into waveform slot (slot AND 3); zeros until loaded.
    std::span<const std::uint8_t, kSimWaveformBytes> Waveform(int slot) const;
    // The done flag that bit 7 of port 5 reports: no transfer running, or the last one ended.
    bool GpifDone() const;

    bool ChipPowered() const;
    bool ChipInProgrammingMode() const;
    // Whether the chip holds its data line high after a supervisory call.
    bool ChipBusy() const;
    const VirtualBoardCounts& Counts() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
