#pragma once

// The virtual programmer board: the board's firmware, its GPIF and a PSoC1 in the socket, seen
// from their side of the cable. It decodes what arrives (SETUP packets, data stages, bulk bytes,
// the bits clocked into the chip) and answers as the board and the chip would. It knows nothing
// of the host's tables or command constants, so a wrong byte on the host side shows as a wrong
// answer here. One caller at a time; nothing here blocks or sleeps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "board/driver_channel.h"
#include "sim/engine/board_counts.h"
#include "sim/engine/chip_log.h"
#include "sim/engine/virtual_board_settings.h"

class BoardController;
class GpifEngine;
class Psoc1Target;
enum class GpifFifos;

// The instant board: its firmware is a model of its own (board_firmware.h) that does each
// request's GPIF work before it answers. Fx2Board (fx2_board.h) is the same board with the
// firmware of firmware/ in the loop.
class VirtualBoard {
public:
    explicit VirtualBoard(const VirtualBoardSettings& settings = {});
    virtual ~VirtualBoard();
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
    // `accepted` (when given) receives the bytes the board took: all of them, or fewer for a
    // short write.
    bool BulkOut(int pipe, std::span<const std::uint8_t> bytes, std::uint32_t* accepted = nullptr);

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
    // On a clocked board: the moment the done flag comes up for the transfer that runs (past for
    // one that ended; kNever while it cannot end). What a host that knows every time waits for.
    std::uint64_t GpifDoneAt() const;
    // The IFCLK rate the board's firmware set for the GPIF, in Hz.
    std::uint32_t GpifIfclkHz() const;
    // The board's clock: its time and figures, and where the host reports its pauses and waits.
    BoardClock& Clock();
    const BoardClock& Clock() const;

    bool ChipPowered() const;
    bool ChipInProgrammingMode() const;
    // Whether the chip holds its data line high after a supervisory call (on a clocked board: at
    // the clock's time).
    bool ChipBusy() const;
    const VirtualBoardCounts& Counts() const;
    // What the chip decoded so far (chip_log.h); empty unless the settings keep it.
    const ChipLog& ChipEvents() const;

protected:
    // A board whose controller `make` builds over the shared engine (with `fifos`) and chip.
    using MakeController =
        std::function<std::unique_ptr<BoardController>(GpifEngine&, Psoc1Target&)>;
    VirtualBoard(const VirtualBoardSettings& settings, GpifFifos fifos, const MakeController& make);
    BoardController& Controller() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
