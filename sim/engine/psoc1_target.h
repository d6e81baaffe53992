#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "sim/engine/board_clock.h"
#include "sim/engine/board_counts.h"
#include "sim/engine/chip_log.h"
#include "sim/engine/virtual_board_settings.h"

// The PSoC1 in the socket: its supply and XRES as the board's wiring drives them, the launch into
// programming mode, the bit decoder, SRAM, the CPU registers the vectors address, the supervisory
// calls and the flash. The model is described at the top of psoc1_target.cpp.
class Psoc1Target {
public:
    // `counts`, `faults` and `clock` belong to the board and outlive the target.
    Psoc1Target(const VirtualBoardSettings& settings, const VirtualBoardFaults& faults,
                VirtualBoardCounts& counts, BoardClock& clock);

    // The supply switched on or off, XRES asserted or released (board_wiring.h says from where).
    void SetSupply(bool on);
    void SetReset(bool asserted);
    // A USB transfer reached the board: it lasts longer than the reset-mode window, so a window
    // whose mode-entry vector has not begun closes.
    void TimePasses();

    // The two wires to the board's GPIF, each change with its time in nanoseconds on the GPIF's
    // own clock (times only move forward). A rising edge of the clock (CTL0), with the level the
    // board puts on the data line (low when it does not drive it); a falling edge.
    void RisingEdge(bool hostLevel, std::uint64_t ns);
    void FallingEdge(std::uint64_t ns) { lastFallNs_ = std::max(ns, lastRiseNs_); }
    // Whether the chip drives the data line now; when it does, DrivenLevel() is the level.
    bool Driving() const { return driving_; }
    bool DrivenLevel() const { return level_; }
    // The same as the line shows them at `ns`: a read bit the chip put on the line at an edge
    // shows only once it has settled, before that the line is as it was.
    bool DrivingAt(std::uint64_t ns) const { return ns < settledAt_ ? wasDriving_ : driving_; }
    bool DrivenLevelAt(std::uint64_t ns) const { return ns < settledAt_ ? wasLevel_ : level_; }

    bool Powered() const { return powered_; }
    bool InProgrammingMode() const { return programming_; }
    bool Busy() const { return busyForever_ || busyEdgesLeft_ > 0 || busyUntil_ != 0; }

    // On a clocked board: the time of the next edge or reading of the line; times only move
    // forward.
    void CatchUp(std::uint64_t ns) { now_ = std::max(now_, ns); }
    // When the work of a clocked call is over (its line drops at the next edge from then on): 0
    // when no timed call is busy, kNever when the call never ends.
    std::uint64_t BusyUntil() const { return busyForever_ ? kNever : busyUntil_; }
    // Whether the chip still holds its busy line at `ns`.
    bool BusyAt(std::uint64_t ns) const {
        return busyForever_ || busyEdgesLeft_ > 0 || busyUntil_ != 0 || ns < droppedAt_;
    }
    std::array<std::uint8_t, kSimFlashBytes>& Flash() { return flash_; }
    const std::array<std::uint8_t, kSimFlashBytes>& Flash() const { return flash_; }
    const std::array<std::uint8_t, kSimSramBytes>& Sram() const { return sram_; }
    // What the chip decoded so far; empty unless the board's settings keep it.
    const ChipLog& Log() const { return log_; }

private:
    void Restart();
    void LaunchBit(bool bit);
    void DecodeBit(bool bit);
    // Counts an exchange the decoder completed; whether the chip has fallen silent at it.
    bool Silent();
    // Whether a rising edge at `ns` is too quick for the chip's input, by its shortest bit period.
    bool TooQuick(std::uint64_t ns) const;
    void ReadBit(std::uint64_t ns);
    void ExecuteVector(std::uint32_t vector);
    void WriteRegister(std::uint8_t address, std::uint8_t data);
    void SupervisoryCall(std::uint8_t function);
    void PerformCall(std::uint8_t function);
    void Drive(bool level);
    // Notes an event when the log is kept.
    void Note(ChipEventKind kind, std::uint8_t address = 0, std::uint8_t data = 0,
              std::uint8_t pointer = 0);
    void NoteBlock(ChipEventKind kind, std::size_t block);
    void Release() {
        driving_ = level_ = false;
        settledAt_ = 0;
    }

    const bool inserted_;
    const std::uint16_t siliconId_;
    const BusyClocks busyClocks_;
    const std::uint32_t shortestBitNs_;
    const VirtualBoardFaults& faults_;
    VirtualBoardCounts& counts_;
    BoardClock& clock_;
    const bool clocked_;
    std::uint64_t now_ = 0;
    std::uint64_t busyUntil_ = 0;  // a clocked call's work is over then; 0: none
    std::uint32_t busyEdges_ = 0;  // edges since the clocked call
    std::uint64_t droppedAt_ = 0;  // when the last clocked call dropped its line

    bool powered_ = false;
    bool reset_ = false;
    bool programming_ = false;
    bool launchArmed_ = false;
    int windowEdgesLeft_ = 0;
    std::uint32_t launchShift_ = 0;
    int launchBits_ = 0;

    std::uint32_t shift_ = 0;      // bits of the vector or header being received
    int bits_ = 0;                 // 0: between vectors, skipping idle zeros
    std::uint32_t idleBits_ = 0;   // idle zeros since the last vector or header
    int readEdgesLeft_ = 0;        // edges the chip still drives after a read header
    std::uint32_t exchanges_ = 0;  // with a silence fault set: the exchanges decoded so far
    std::uint8_t readByte_ = 0;
    std::uint32_t busyEdgesLeft_ = 0;
    bool busyForever_ = false;
    bool driving_ = false;
    bool level_ = false;
    // The clock's last edges, and the line as it was until the last read bit settles.
    bool clockSeen_ = false;
    std::uint64_t lastRiseNs_ = 0;
    std::uint64_t lastFallNs_ = 0;
    std::uint64_t settledAt_ = 0;
    bool wasDriving_ = false;
    bool wasLevel_ = false;

    std::uint8_t a_ = 0;
    std::uint8_t sp_ = 0;
    std::array<std::uint8_t, 3> instruction_{};
    std::array<std::uint8_t, 256> registers_{};  // every register write is kept
    std::array<std::uint8_t, kSimSramBytes> sram_{};
    std::array<std::uint8_t, kSimFlashBytes> flash_{};  // the largest part's; the rest unused
    std::size_t flashBlocks_;                           // the blocks this part has
    const bool keepLog_;
    ChipLog log_;
};
