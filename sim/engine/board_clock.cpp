#include "sim/engine/board_clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

}  // namespace

BoardTime BoardTime::Since(const BoardTime& earlier) const {
    return {nowNs - earlier.nowNs,
            transfers - earlier.transfers,
            sendMisses - earlier.sendMisses,
            handshakeMisses - earlier.handshakeMisses,
            otherMisses - earlier.otherMisses,
            floorNs - earlier.floorNs};
}

ChipTimes ScaledBusyTimes(const ChipTimes& times, double factor) {
    const auto scaled = [factor](std::uint32_t us) {
        const double value = std::round(static_cast<double>(us) * factor);
        return static_cast<std::uint32_t>(std::clamp(value, 1.0, 4'000'000'000.0));
    };
    return {scaled(times.calibrateUs), scaled(times.tableReadUs), scaled(times.eraseAllUs),
            scaled(times.writeBlockUs), scaled(times.readBlockUs)};
}

std::uint64_t NsOfCycles(std::uint64_t cycles, std::uint32_t rate) {
    const std::uint64_t hz = rate == 0 ? 1 : rate;
    // Split so that the product stays within 64 bits for any run a test can make.
    return cycles / hz * kNsPerSecond + (cycles % hz * kNsPerSecond + hz - 1) / hz;
}

std::uint64_t CyclesIn(std::uint64_t ns, std::uint32_t rate) {
    const std::uint64_t hz = rate == 0 ? 1 : rate;
    return ns / kNsPerSecond * hz + ns % kNsPerSecond * hz / kNsPerSecond;
}

BoardClock::BoardClock(const BoardClockSettings& settings) : settings_(settings) {}

void BoardClock::ControlTransfer(std::optional<PollAnswer> poll) {
    ++transfers_;
    if (!poll) {
        EndPoll();
    } else {
        if (!polling_) {
            polling_ = true;
            pollBeganNs_ = lastTransferEndNs_;
            firstReadNs_ = now_;
        }
        if (poll->doneFlag) {
            // The flag is read at the SETUP stage: a host that knew would have read it here.
            lostNs_ += now_ - std::max(pollBeganNs_, std::min(poll->doneAtNs, now_));
            polling_ = false;
        } else {
            switch (poll->target) {
                case PollTarget::kSend:
                    ++sendMisses_;
                    break;
                case PollTarget::kHandshake:
                    ++handshakeMisses_;
                    break;
                case PollTarget::kOther:
                    ++otherMisses_;
                    break;
            }
        }
    }
    Pass(settings_.costs.controlNs);
    lastTransferEndNs_ = now_;
}

void BoardClock::EndPoll() {
    // A poll that never saw its flag: only its first read's lateness was avoidable.
    if (polling_) {
        lostNs_ += firstReadNs_ - pollBeganNs_;
        polling_ = false;
    }
}

std::uint64_t BoardClock::BulkCost(std::size_t bytes) const {
    const std::size_t packets = bytes == 0 ? 1 : (bytes + kBulkPacketBytes - 1) / kBulkPacketBytes;
    return settings_.costs.bulkNs + (packets - 1) * std::uint64_t{settings_.costs.bulkPacketNs};
}

std::uint64_t BoardClock::BulkOut(std::size_t bytes) {
    ++transfers_;
    EndPoll();
    const std::uint64_t firstPacket = now_ + settings_.costs.bulkNs;
    Pass(BulkCost(bytes));
    lastTransferEndNs_ = now_;
    return firstPacket;
}

void BoardClock::BulkIn(std::size_t bytes, std::uint64_t readyNs) {
    ++transfers_;
    EndPoll();
    if (readyNs != kNever && readyNs > now_) {
        now_ = readyNs;
    }
    Pass(BulkCost(bytes));
    lastTransferEndNs_ = now_;
}

void BoardClock::HostPause(std::uint64_t ns) {
    Pass(ns);
}

void BoardClock::HostWait(std::uint64_t ns) {
    Pass(ns);
}

BoardTime BoardClock::Time() const {
    BoardTime t;
    t.nowNs = now_;
    t.transfers = transfers_;
    t.sendMisses = sendMisses_;
    t.handshakeMisses = handshakeMisses_;
    t.otherMisses = otherMisses_;
    t.floorNs = now_ - lostNs_;
    return t;
}
