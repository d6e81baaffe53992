#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "board/chip_timing.h"

// Virtual time for a virtual board, in nanoseconds, never the wall clock. Off, the board is the
// instant one: its GPIF work is over when the request that starts it returns. On, time advances
// by the cost of each USB transfer, by the GPIF's states at the IFCLK rate, by the chip's busy
// times and by the pauses and waits the host reports; the done flag, the words a read brings and
// the chip's data line are there only once the clock has reached the moment they would be on a
// board. The GPIF engine, the chip and each board's transfer level share one clock.

// What a transfer costs on a USB 2.0 cable, host software included.
struct TransferCosts {
    std::uint32_t controlNs = 190'000;
    std::uint32_t bulkNs = 125'000;      // a bulk transfer of one packet
    std::uint32_t bulkPacketNs = 9'000;  // each further packet
};

// A high-speed bulk packet.
inline constexpr std::size_t kBulkPacketBytes = 512;

struct BoardClockSettings {
    bool on = false;
    // The GPIF's clock. Unset, the rate the board's firmware chooses (the host's mode word asks for
    // 48 MHz); set, a firmware that runs the GPIF at this rate whatever it is asked. Either way the
    // GPIF engine holds the one rate the states are timed by.
    std::optional<std::uint32_t> ifclkHz;
    TransferCosts costs;
    ChipTimes busyTimes = kChipTimes;  // how long the chip works on each supervisory call
};

// `times` with every busy time multiplied by `factor` (positive), rounded to the nearest
// microsecond and at least one: a chip slower or quicker than the table.
ChipTimes ScaledBusyTimes(const ChipTimes& times, double factor);

inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// The time `cycles` of a clock of `hz` take, rounded up to the next nanosecond (a clock of 0 Hz,
// an external IFCLK nobody drives, counts as 1 Hz).
std::uint64_t NsOfCycles(std::uint64_t cycles, std::uint32_t hz);
// Whole cycles of a clock of `hz` that fit into `ns`.
std::uint64_t CyclesIn(std::uint64_t ns, std::uint32_t hz);

// The clock's figures since the board was made. The floor is the clock's time less what each
// poll cost beyond the moment its flag was up: a poll begins at the end of the last transfer
// before its first port-5 read, and a host that knew when the flag would come would read it then,
// or at once when it was already up. Left out are the part of a wait that lasted past the flag,
// the reads without the flag and their pauses; of a poll that never saw its flag, only the wait
// before its first read. For a host that knows every time exactly the floor is its own time; a
// later host lets the chip and the GPIF work on while it waits, so its floor lies at or below
// that host's time, and no host comes in under the floor of one that knows.
struct BoardTime {
    std::uint64_t nowNs = 0;
    std::uint64_t transfers = 0;        // control and bulk transfers, refused ones included
    std::uint64_t sendMisses = 0;       // port-5 reads without the flag while a send ran
    std::uint64_t handshakeMisses = 0;  // the same while a single write ran
    std::uint64_t otherMisses = 0;      // the same while a read ran, or after a stop
    std::uint64_t floorNs = 0;

    std::uint64_t PollMisses() const { return sendMisses + handshakeMisses + otherMisses; }
    // The figures between `earlier` and this.
    BoardTime Since(const BoardTime& earlier) const;
};

// What the GPIF was doing when the host read port 5, and what the host found.
enum class PollTarget { kSend, kHandshake, kOther };
struct PollAnswer {
    bool doneFlag = false;
    PollTarget target = PollTarget::kOther;
    std::uint64_t doneAtNs = kNever;  // when the flag came up
};

class BoardClock {
public:
    explicit BoardClock(const BoardClockSettings& settings);

    bool On() const { return settings_.on; }
    std::uint64_t Now() const { return now_; }
    const BoardClockSettings& Settings() const { return settings_; }

    // --- The transfer level, called by a board once per transfer, in order. ---

    // A control transfer after its SETUP stage was served (a port-5 read answers what the flag
    // was at that moment): the clock passes its cost.
    void ControlTransfer(std::optional<PollAnswer> poll);
    // A bulk OUT of `bytes`; returns when its first packet has reached the board and passes the
    // whole transfer's cost. The packets that follow arrive one packet time apart.
    std::uint64_t BulkOut(std::size_t bytes);
    // A bulk IN whose data is there at `readyNs` (the board holds the transfer back until then):
    // the clock waits for it, then passes the transfer's cost.
    void BulkIn(std::size_t bytes, std::uint64_t readyNs);

    // --- The host. ---

    void HostPause(std::uint64_t ns);
    void HostWait(std::uint64_t ns);

    // --- The board's CPU. ---

    // The firmware's own work inside a request (fx2_model.h says what it charges).
    void CpuWork(std::uint64_t ns) {
        if (settings_.on) {
            Pass(ns);
        }
    }

    BoardTime Time() const;

private:
    void Pass(std::uint64_t ns) { now_ += ns; }
    std::uint64_t BulkCost(std::size_t bytes) const;
    // A transfer that is no port-5 read ends the poll before it, if one ran.
    void EndPoll();

    const BoardClockSettings settings_;
    std::uint64_t now_ = 0;
    std::uint64_t transfers_ = 0;
    std::uint64_t sendMisses_ = 0;
    std::uint64_t handshakeMisses_ = 0;
    std::uint64_t otherMisses_ = 0;
    std::uint64_t lostNs_ = 0;             // what the polls cost beyond their flags
    std::uint64_t lastTransferEndNs_ = 0;  // where a poll that begins now began
    std::uint64_t pollBeganNs_ = 0;
    std::uint64_t firstReadNs_ = 0;
    bool polling_ = false;  // port-5 reads have missed the flag since pollBeganNs_
};
