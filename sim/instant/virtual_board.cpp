// The board as a whole: the cable side counts every transfer and applies the faults a test asks
// for before the firmware sees anything; a refused transfer has no effect on the board or chip.

#include "sim/instant/virtual_board.h"

#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"
#include "sim/instant/board_firmware.h"

namespace {

bool Hits(std::uint32_t count, std::uint32_t n) {
    return n != 0 && count == n;
}

// Half of `bytes`, rounded down to whole 16-bit words: what a short transfer moves.
std::size_t HalfInWords(std::size_t bytes) {
    return bytes / 4 * 2;
}

}  // namespace

struct VirtualBoard::Parts {
    Parts(const VirtualBoardSettings& settings, GpifFifos fifos, const MakeController& make)
        : present(settings.boardPresent),
          faults(settings.faults),
          clock(settings.clock),
          target(settings, faults, counts, clock),
          gpif(target, counts, settings.noiseSeed, clock, fifos),
          firmware(make(gpif, target)) {}

    // Counts one transfer, which lasts long enough for the chip to notice; true when the board is
    // gone for it.
    bool Unplugged() {
        ++transfers;
        target.TimePasses();
        return faults.unplugAtTransfer != 0 && transfers >= faults.unplugAtTransfer;
    }

    const bool present;
    VirtualBoardFaults faults;
    VirtualBoardCounts counts;
    std::uint32_t transfers = 0;
    BoardClock clock;
    Psoc1Target target;
    GpifEngine gpif;
    std::unique_ptr<BoardController> firmware;
};

VirtualBoard::VirtualBoard(const VirtualBoardSettings& settings)
    : VirtualBoard(settings, GpifFifos::kPerTransfer,
                   [fast = settings.fastMode](GpifEngine& gpif, Psoc1Target& target) {
                       return std::make_unique<BoardFirmware>(gpif, target, fast);
                   }) {}

VirtualBoard::VirtualBoard(const VirtualBoardSettings& settings, GpifFifos fifos,
                           const MakeController& make)
    : parts_(std::make_unique<Parts>(settings, fifos, make)) {}

VirtualBoard::~VirtualBoard() = default;

bool VirtualBoard::Present() const {
    return parts_->present;
}

bool VirtualBoard::ControlTransfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                                   std::uint32_t& transferred) {
    Parts& p = *parts_;
    transferred = 0;
    const bool unplugged = p.Unplugged();
    const std::uint32_t n = ++p.counts.vendorRequests;
    // The request takes effect at its SETUP stage; then the transfer takes its time.
    const bool accepted = !unplugged && !Hits(n, p.faults.refuseVendorRequest) &&
                          p.firmware->Control(setup, data, transferred);
    if (p.clock.On()) {
        std::optional<PollAnswer> poll;
        if (accepted && BoardFirmware::ReadsDoneFlag(setup)) {
            poll = PollAnswer{p.gpif.Done(), p.gpif.Polled(), p.gpif.DoneAt()};
        }
        p.clock.ControlTransfer(poll);
    }
    if (!accepted) {
        ++p.counts.refusedVendorRequests;
        return false;
    }
    return true;
}

bool VirtualBoard::BulkOut(int pipe, std::span<const std::uint8_t> bytes, std::uint32_t* accepted) {
    Parts& p = *parts_;
    if (accepted != nullptr) {
        *accepted = 0;
    }
    const bool unplugged = p.Unplugged();
    const std::uint32_t n = ++p.counts.bulkWrites;
    if (Hits(n, p.faults.shortBulkWrite)) {
        bytes = bytes.first(HalfInWords(bytes.size()));
    }
    if (p.clock.On()) {
        p.gpif.BulkArrives(p.clock.BulkOut(bytes.size()));
    }
    if (unplugged || Hits(n, p.faults.refuseBulkWrite) || pipe != kBulkOutPipe ||
        !p.firmware->BulkOut(bytes)) {
        ++p.counts.refusedBulkWrites;
        return false;
    }
    if (accepted != nullptr) {
        *accepted = static_cast<std::uint32_t>(bytes.size());
    }
    return true;
}

bool VirtualBoard::BulkIn(int pipe, std::span<std::uint8_t> buffer, std::uint32_t& received) {
    Parts& p = *parts_;
    received = 0;
    const bool unplugged = p.Unplugged();
    const std::uint32_t n = ++p.counts.bulkReads;
    if (p.clock.On()) {
        // The board holds an IN back until the GPIF has sampled what it will deliver.
        const bool refused = unplugged || Hits(n, p.faults.refuseBulkRead) || pipe != kBulkInPipe ||
                             p.gpif.InputBytes() == 0;
        p.clock.BulkIn(buffer.size(), refused ? 0 : p.gpif.InputReadyAt());
    }
    std::span<std::uint8_t> packet = buffer;
    const bool limited = p.faults.bulkReadLimit.has_value();
    if (limited && *p.faults.bulkReadLimit < packet.size()) {
        packet = packet.first(*p.faults.bulkReadLimit);
    }
    // The n-th read of a short-read fault gets half of what it asked for, in whole words.
    const bool shortRead = Hits(n, p.faults.shortBulkRead);
    if (shortRead) {
        packet = packet.first(HalfInWords(packet.size()));
    }
    // A short packet loses the rest of what the board had for it.
    if (unplugged || Hits(n, p.faults.refuseBulkRead) || pipe != kBulkInPipe ||
        !p.firmware->BulkIn(packet, limited || shortRead, received)) {
        ++p.counts.refusedBulkReads;
        return false;
    }
    return true;
}

void VirtualBoard::SetFaults(const VirtualBoardFaults& faults) {
    parts_->faults = faults;
}

std::span<std::uint8_t, kSimFlashBytes> VirtualBoard::Flash() {
    return parts_->target.Flash();
}

std::span<const std::uint8_t, kSimFlashBytes> VirtualBoard::Flash() const {
    return parts_->target.Flash();
}

std::span<const std::uint8_t, kSimSramBytes> VirtualBoard::Sram() const {
    return parts_->target.Sram();
}

std::uint8_t VirtualBoard::PioPort(int port) const {
    return parts_->firmware->Port(port);
}

std::uint16_t VirtualBoard::OperatingMode() const {
    return parts_->firmware->Mode();
}

std::span<const std::uint8_t, kSimWaveformBytes> VirtualBoard::Waveform(int slot) const {
    return parts_->gpif.Waveform(slot);
}

std::uint32_t VirtualBoard::GpifIfclkHz() const {
    return parts_->gpif.IfclkHz();
}

BoardController& VirtualBoard::Controller() const {
    return *parts_->firmware;
}

bool VirtualBoard::GpifDone() const {
    return parts_->gpif.Done();
}

std::uint64_t VirtualBoard::GpifDoneAt() const {
    return parts_->gpif.DoneAt();
}

bool VirtualBoard::ChipPowered() const {
    return parts_->target.Powered();
}

bool VirtualBoard::ChipInProgrammingMode() const {
    return parts_->target.InProgrammingMode();
}

bool VirtualBoard::ChipBusy() const {
    const Parts& p = *parts_;
    return p.clock.On() ? p.target.BusyAt(p.clock.Now()) : p.target.Busy();
}

BoardClock& VirtualBoard::Clock() {
    return parts_->clock;
}

const BoardClock& VirtualBoard::Clock() const {
    return parts_->clock;
}

const VirtualBoardCounts& VirtualBoard::Counts() const {
    return parts_->counts;
}

const ChipLog& VirtualBoard::ChipEvents() const {
    return parts_->target.Log();
}
