// The FX2LP's registers as the board's firmware drives them.
//
// Storage. The code RAM (0x0000-0x3FFF on the FX2LP, 0x0000-0x1FFF on the 8 KB FX2) holds the
// loaded image: the firmware reads it (the serial number's slot) but never writes it. The register
// block (0xE400-0xE7FF: waveform memory, registers, EP0/EP1 buffers), the FIFO buffers
// (0xF000-0xFFFF) and the SFRs are bytes that keep what the firmware writes; the registers below
// also act. An access elsewhere is a complaint: the firmware keeps its own data in its variables,
// never behind the hooks. Registers start at their reset values where the firmware could notice
// (IFCONFIG, the endpoint configuration, GPIFWFSELECT, EP6AUTOINLEN).
//
// Port A. IOA is the output latch, OEA says which pins drive; the pins' levels (undriven ones as
// the board's pull-ups leave them) go to the chip and RDY0 through board_wiring.h, and reading
// IOA gives the pins.
//
// GPIF. WAVEDATA holds the four descriptors, each loaded into the engine's slot as it is written;
// GPIFWFSELECT, GPIFIDLECTL (bit 0: the clock's idle level) and IFCONFIG's clock (internal
// 48 MHz or 30 MHz) go to the engine. Writing GPIFTRIG starts a FIFO transfer of the count in
// GPIFTCB3..0: bit 2 set reads into EP6, clear writes from EP2 (no other endpoint is wired), and
// only while IFCONFIG runs the GPIF as master on its internal clock; a write started while EP2
// holds no packet is a complaint. XGPIFSGLDATLX starts a
// single write of XGPIFSGLDATH:LX. GPIFABORT stops the GPIF. GPIFTRIG bit 7 and GPIFIDLECS bit 7
// read the done flag.
//
// Suspend. The host suspends the bus (USBIRQ.SUSP); the CPU setting PCON.0 then idles with the
// oscillator stopped until the host resumes the bus, whose resume interrupt (IE.EA, EICON.ERESI)
// ends the idle. An idle with no suspend on the bus, or with that interrupt disabled, would
// never end: a complaint. The model resumes the bus as soon as the CPU idles and keeps port A's
// pins of that moment (the board's current in suspend is the chip's, if its supply is on).
//
// I2C. I2CS, I2DAT and I2CTL are the bus master of fx2_i2c.h, with the board's EEPROM (a 24LC64
// or 24LC128) at 0x51 on the bus.
//
// Synchronisation delays. The manual lists registers (fx2_registers.h) that a write in
// 0xE600-0xE6FF may not be followed by a write of, and that may not be written before a read in
// 0xE600-0xE6FF, without FX2_SYNCDELAY() between. The model counts time in accesses: only two
// accesses one right after the other need the delay, and any access between them stands for it.
//
// Endpoints. EP0: the core writes SETUPDAT and sets USBIRQ.SUDAV (write 1 to clear); EP0BCL sends
// EP0BUF's first bytes in an IN request and arms EP0 in an OUT request (EP0CS.BUSY reads 1 until
// the core has put the packet into EP0BUF and its length into EP0BCL). An IN packet keeps BUSY
// set until the host takes it, which it does at the firmware's next look at EP0CS while its data
// stage wants more (wLength bytes, or a short packet, end it); writing EP0BCL while BUSY is set,
// or while SUDAV says a SETUP has come that the firmware has not taken, is a complaint. A SETUP
// sets SUTOK and SUDAV and clears BUSY, in or out. EP0CS ends the request,
// STALL refusing it, HSNAK acknowledging it. SUDPTR's automatic descriptor transfer is left out.
// EP2 (bulk OUT, AUTOOUT, word wide): the host's packets pass to the engine's output FIFO, each
// taking one armed buffer (EP2CFG: double, triple or quad) until the GPIF has taken all its words.
// With REVCTL.DYN_OUT set a FIFO reset leaves no buffer armed until OUTPKTEND with SKIP arms one.
// EP6 (bulk IN, AUTOIN, word wide): each EP6AUTOINLEN bytes the GPIF has read commit a packet;
// INPKTEND commits what is left as a short one. Without AUTOOUT, EP2's packets go to the CPU
// instead: EP2FIFOBUF shows the first one (a read past its end is a complaint), EP2BCH:L its
// length, OUTPKTEND with SKIP gives its buffer back to the host; turning AUTOOUT on while the
// CPU holds a packet is a complaint. Without AUTOIN, writing EP6BCL commits EP6BCH:L bytes of
// EP6FIFOBUF as one packet (with AUTOIN on, or longer than a packet, a complaint). FIFORESET
// empties an endpoint's FIFO; its NAKALL bit NAKs every bulk transfer while set. An FX2 resets a
// FIFO safely only behind NAKALL: a write of 0x80 first, then 0x80 with the endpoint's number, so
// that no host packet meets a FIFO half reset; a reset without NAKALL already set and kept is a
// complaint. A STALL bit in EP2CS or EP6CS fails the host's transfers.

#include "sim/fx2/fx2_model.h"

#include <algorithm>

#include "sim/engine/board_wiring.h"
#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"
#include "sim/fx2/fx2_registers.h"
#include "sim/instant/virtual_board.h"

namespace {

using namespace fx2;

constexpr std::uint8_t kEp2 = 2;
constexpr std::uint8_t kEp6 = 6;
constexpr std::uint8_t kEpCsEmpty = 0x04;
constexpr std::uint8_t kEpCsFull = 0x08;
constexpr std::uint16_t kAutoInLengthMask = 0x07FF;
// Where the FX2's boot ROM looks for an EEPROM with two address bytes.
constexpr std::uint8_t kEepromBusAddress = 0x51;
// What the 8 KB chip reads above its RAM: one 16-bit value, low byte at even addresses.
constexpr std::uint8_t kMissingRamEven = 0x5A;
constexpr std::uint8_t kMissingRamOdd = 0xC3;
constexpr std::size_t kSmallCodeRamBytes = 0x2000;

bool InRegisters(std::uint16_t address) {
    return address >= kRegistersFirst && address < kRegistersEnd;
}

bool InCodeRam(std::uint16_t address) {
    return address < kCodeRamBytes;
}

bool InSyncRange(std::uint16_t address) {
    return address >= kSyncRangeFirst && address <= kSyncRangeLast;
}

bool SyncDelayed(std::uint16_t address) {
    return std::find(std::begin(kSyncDelayed), std::end(kSyncDelayed), address) !=
           std::end(kSyncDelayed);
}

bool InFifoBuffers(std::uint16_t address) {
    return address >= kFifoBuffersFirst;  // they run to the end of the address space
}

}  // namespace

Fx2Model::Fx2Model(GpifEngine& gpif, Psoc1Target& target, bool highSpeed,
                   std::span<const std::uint8_t> eeprom, std::uint32_t eepromWriteCycleBytes,
                   const EepromPart& eepromPart, Fx2CodeRam codeRam)
    : gpif_(gpif),
      target_(target),
      highSpeed_(highSpeed),
      codeRamBytes_(codeRam == Fx2CodeRam::k8K ? kSmallCodeRamBytes : kCodeRamBytes),
      codeRam_(kCodeRamBytes, 0),
      registers_(kRegistersEnd - kRegistersFirst, 0),
      fifoBuffers_(kFifoBuffersEnd - kFifoBuffersFirst, 0),
      eeprom_(kEepromBusAddress, eeprom, eepromWriteCycleBytes, eepromPart) {
    Cell(kIfconfig) = kIfconfigInternalClock;
    Cell(kEp2Cfg) = 0xA2;
    Cell(kEp4Cfg) = 0xA0;
    Cell(kEp6Cfg) = 0xE2;
    Cell(kEp8Cfg) = 0xE0;
    for (std::uint16_t cfg = kEp2FifoCfg; cfg <= kEp8FifoCfg; ++cfg) {
        Cell(cfg) = 0x05;
    }
    Cell(kEp6AutoInLenH) = 0x02;
    Cell(kGpifWfSelect) = GpifEngine::kDefaultWaveforms;
    gpif_.SetIfclk(GpifEngine::kSlowIfclkHz);
    ep2Armed_ = Ep2Buffers();
    DrivePins();
}

std::uint8_t& Fx2Model::Cell(std::uint16_t address) {
    if (InRegisters(address)) {
        return registers_[address - kRegistersFirst];
    }
    return fifoBuffers_[address - kFifoBuffersFirst];
}

bool Fx2Model::LoadCodeRam(std::uint16_t address, std::span<const std::uint8_t> bytes) {
    if (address + bytes.size() > codeRam_.size()) {
        return false;
    }
    const std::size_t kept =
        address >= codeRamBytes_ ? 0 : std::min(bytes.size(), codeRamBytes_ - address);
    std::copy_n(bytes.begin(), kept, codeRam_.begin() + address);
    return true;
}

std::uint8_t Fx2Model::CodeRamByte(std::uint16_t address) const {
    if (address < codeRamBytes_) {
        return codeRam_[address];
    }
    return (address & 1) != 0 ? kMissingRamOdd : kMissingRamEven;
}

std::uint8_t Fx2Model::Peek(std::uint16_t address) const {
    if (InCodeRam(address)) {
        return CodeRamByte(address);
    }
    if (InRegisters(address)) {
        return registers_[address - kRegistersFirst];
    }
    return InFifoBuffers(address) ? fifoBuffers_[address - kFifoBuffersFirst] : 0;
}

void Fx2Model::CheckSync(std::uint16_t address, bool write) {
    const LastAccess before = lastAccess_;
    lastAccess_ = LastAccess::kElse;
    if (!InSyncRange(address)) {
        return;
    }
    const bool delayed = SyncDelayed(address);
    if (write ? delayed && before != LastAccess::kElse : before == LastAccess::kDelayedWrite) {
        ++complaints_;  // no synchronisation delay between the two
    }
    if (write) {
        lastAccess_ = delayed ? LastAccess::kDelayedWrite : LastAccess::kRangeWrite;
    }
}

std::uint64_t Fx2Model::GpifStarvedNs() const {
    return gpif_.StarvedNs();
}

void Fx2Model::ChargeCpu(std::uint64_t ns) {
    gpif_.Clock().CpuWork(ns);
}

std::uint8_t Fx2Model::Read(std::uint16_t address) {
    CheckSync(address, false);
    if (InFifoBuffers(address) && Ep2ToCpu()) {
        ChargeCpu(kCpuFifoReadNs);
    }
    if (InCodeRam(address)) {
        return CodeRamByte(address);
    }
    if (!InRegisters(address) && !InFifoBuffers(address)) {
        ++complaints_;
        return 0;
    }
    const std::uint8_t kept = Cell(address);
    switch (address) {
        case kI2cs:
            return i2c_.ReadStatus();
        case kI2dat:
            return i2c_.ReadData();
        case kGpifIdleCs:
            return static_cast<std::uint8_t>((kept & ~kGpifTrigDone) |
                                             (gpif_.Done() ? kGpifTrigDone : 0));
        case kUsbCs:
            return static_cast<std::uint8_t>((kept & ~kUsbCsHighSpeed) |
                                             (highSpeed_ ? kUsbCsHighSpeed : 0));
        case kEp0Cs: {
            if (supersedeLooks_ > 0 && --supersedeLooks_ == 0) {
                PresentSetup(supersede_);
                supersedeArrived_ = true;
            }
            const bool busy = ep0OutArmed_ || ep0InBusy_;
            if (ep0InBusy_ && ep0InWanted_) {
                ep0InBusy_ = false;  // the host takes the packet: the next look finds EP0 free
            }
            return static_cast<std::uint8_t>((kept & ~kEpCsBusy) | (busy ? kEpCsBusy : 0));
        }
        case kEp2Cs: {
            Sync();
            if (Ep2ToCpu()) {
                // Without AUTOOUT: EMPTY while the CPU holds no packet of the host's, FULL while
                // it holds no buffer at all (all armed for the host or with the GPIF).
                ChargeCpu(kCpuEp2CsLookNs);
                const bool none = ep2CpuPackets_.empty();
                return static_cast<std::uint8_t>((kept & kEpCsStall) | (none ? kEpCsEmpty : 0) |
                                                 (none && Ep2CpuFree() == 0 ? kEpCsFull : 0));
            }
            const bool empty = ep2Packets_.empty() && ep2CpuPackets_.empty();
            const bool full = ep2Armed_ == 0 && !empty;
            return static_cast<std::uint8_t>((kept & kEpCsStall) | (empty ? kEpCsEmpty : 0) |
                                             (full ? kEpCsFull : 0));
        }
        case kEp2Bch:
        case kEp2Bcl: {
            const std::size_t length = ep2CpuPackets_.empty() ? 0 : ep2CpuPackets_.front().size();
            return static_cast<std::uint8_t>(address == kEp2Bch ? length >> 8 : length & 0xFF);
        }
        case kEp6Cs:
            Sync();
            return static_cast<std::uint8_t>((kept & kEpCsStall) |
                                             (ep6Packets_.empty() ? kEpCsEmpty : 0) |
                                             (Ep6Held() >= BuffersOf(kEp6Cfg) ? kEpCsFull : 0));
        default:
            if (address >= kEp2FifoBuf && address < kEp2FifoBuf + kFifoBufBytes && Ep2ToCpu()) {
                return ReadEp2Buffer(address);
            }
            if (address >= kEp6FifoBuf && address < kEp6FifoBuf + kFifoBufBytes && Ep6ToCpu()) {
                return ReadEp6Buffer(address);
            }
            return kept;
    }
}

bool Fx2Model::Ep2ToCpu() {
    return (Cell(kEp2FifoCfg) & kFifoCfgAutoOut) == 0;
}

bool Fx2Model::Ep6ToCpu() {
    return (Cell(kEp6FifoCfg) & kFifoCfgAutoIn) == 0;
}

std::size_t Fx2Model::Ep2CpuFree() {
    const std::size_t used = ep2Armed_ + ep2Packets_.size() + ep2CpuPackets_.size();
    const std::size_t buffers = BuffersOf(kEp2Cfg);
    return used >= buffers ? 0 : buffers - used;
}

std::size_t Fx2Model::Ep6Held() {
    return ep6Packets_.size() + (gpif_.InputBytes() > ep6Committed_ ? 1 : 0);
}

std::uint8_t Fx2Model::ReadEp2Buffer(std::uint16_t address) {
    const std::size_t at = address - kEp2FifoBuf;
    if (ep2CpuPackets_.empty()) {
        if (Ep2CpuFree() > 0 && at < ep2Source_.size()) {
            return ep2Source_[at];  // what the CPU wrote into the buffer it fills
        }
        ++complaints_;  // no packet there: the FX2 would give whatever the buffer held before
        return 0;
    }
    if (at >= ep2CpuPackets_.front().size()) {
        ++complaints_;
        return 0;
    }
    return ep2CpuPackets_.front()[at];
}

void Fx2Model::WriteEp2Buffer(std::uint16_t address, std::uint8_t value) {
    // The CPU writes the buffer it holds: the host's packet it took (edited in place), or else a
    // free one it fills to commit. A buffer armed for the host or with the GPIF is not its own.
    std::vector<std::uint8_t>* buffer = !ep2CpuPackets_.empty() ? &ep2CpuPackets_.front()
                                        : Ep2CpuFree() > 0      ? &ep2Source_
                                                                : nullptr;
    const std::size_t at = address - kEp2FifoBuf;
    if (buffer == nullptr || at >= PacketBytes()) {
        ++complaints_;
        return;
    }
    if (buffer->size() <= at) {
        buffer->resize(at + 1, 0);
    }
    (*buffer)[at] = value;
}

void Fx2Model::CommitEp2Packet(std::uint8_t lengthLow) {
    Sync();
    std::vector<std::uint8_t>* buffer = !ep2CpuPackets_.empty() ? &ep2CpuPackets_.front()
                                        : Ep2CpuFree() > 0      ? &ep2Source_
                                                                : nullptr;
    const std::size_t length =
        static_cast<std::size_t>(((Cell(kEp2Bch) << 8) | lengthLow) & kAutoInLengthMask);
    if (buffer == nullptr || length == 0 || length % 2 != 0 || length > PacketBytes() ||
        length > buffer->size()) {
        ++complaints_;  // no buffer of the CPU's, or bytes it never wrote, or half a word
        return;
    }
    gpif_.BulkArrives(gpif_.Clock().Now());
    gpif_.QueueWords(std::span(*buffer).first(length));
    ep2Packets_.push_back(length / 2);
    ep2QueuedWords_ += length / 2;
    if (!ep2CpuPackets_.empty()) {
        ep2CpuPackets_.pop_front();
    } else {
        ep2Source_.clear();
    }
}

std::uint8_t Fx2Model::ReadEp6Buffer(std::uint16_t address) {
    // Without AUTOIN the GPIF's words stay in their buffer for the CPU until it skips them; it
    // may read them once the GPIF is done with the buffer.
    const std::size_t at = address - kEp6FifoBuf;
    const std::size_t uncommitted = gpif_.InputBytes() - ep6Committed_;
    if (uncommitted == 0) {
        return Cell(address);  // the CPU's own bytes
    }
    if (!gpif_.Done() || at >= uncommitted) {
        ++complaints_;
        return 0;
    }
    return gpif_.InputByte(ep6Committed_ + at);
}

void Fx2Model::CommitCpuPacket(std::uint8_t lengthLow) {
    const std::size_t length =
        static_cast<std::size_t>(((Cell(kEp6Bch) << 8) | lengthLow) & kAutoInLengthMask);
    if ((Cell(kEp6FifoCfg) & kFifoCfgAutoIn) != 0 || length > PacketBytes() ||
        Ep6Held() >= BuffersOf(kEp6Cfg)) {
        ++complaints_;
        return;
    }
    const auto first = fifoBuffers_.begin() + (kEp6FifoBuf - kFifoBuffersFirst);
    Ep6Packet packet;
    packet.fromCpu.assign(first, first + static_cast<std::ptrdiff_t>(length));
    packet.bytes = length;
    packet.cpu = true;
    ep6Packets_.push_back(std::move(packet));
}

void Fx2Model::Write(std::uint16_t address, std::uint8_t value) {
    CheckSync(address, true);
    if (!InRegisters(address) && !InFifoBuffers(address)) {
        ++complaints_;
        return;
    }
    if (InFifoBuffers(address) && Ep2ToCpu()) {
        ChargeCpu(kCpuFifoWriteNs);
        if (address >= kEp2FifoBuf && address < kEp2FifoBuf + kFifoBufBytes) {
            WriteEp2Buffer(address, value);
            return;
        }
        if (address >= kEp6FifoBuf && address < kEp6FifoBuf + kFifoBufBytes && Ep6ToCpu() &&
            Ep6Held() >= BuffersOf(kEp6Cfg)) {
            ++complaints_;  // every EP6 buffer holds a packet the host or the CPU has not taken
        }
    }
    std::uint8_t& cell = Cell(address);
    if (address >= kWaveData && address < kWaveData + kWaveDataBytes) {
        cell = value;
        const auto slot = static_cast<std::size_t>((address - kWaveData) / kSimWaveformBytes);
        gpif_.LoadWaveform(
            static_cast<int>(slot),
            std::span<const std::uint8_t, kSimWaveformBytes>(
                &Cell(static_cast<std::uint16_t>(kWaveData + slot * 32)), kSimWaveformBytes));
        return;
    }
    switch (address) {
        case kUsbIrq:
            cell = static_cast<std::uint8_t>(cell & ~value);  // write 1 to clear
            return;
        case kEp0Bcl:
            cell = value;
            if ((Cell(kSetupDat) & 0x80) != 0) {
                SendEp0In(value);
            } else {
                ep0OutArmed_ = true;
            }
            return;
        case kEp0Cs:
            cell = static_cast<std::uint8_t>(value & kEpCsStall);
            if (ep0End_ == Ep0End::kOpen && (value & kEpCsStall) != 0) {
                ep0End_ = Ep0End::kStalled;
            } else if (ep0End_ == Ep0End::kOpen && (value & kEpCsHsnak) != 0) {
                ep0End_ = Ep0End::kAcknowledged;
            }
            return;
        case kEp2Cs:
        case kEp6Cs:
            cell = static_cast<std::uint8_t>(value & kEpCsStall);
            return;
        case kFifoReset:
            if ((value & kEndpointNumber) != 0 && (cell & value & kFifoResetNakAll) == 0) {
                ++complaints_;
            }
            cell = value;
            ResetEndpoint(value & kEndpointNumber);
            return;
        case kSudPtrL:
            cell = value;
            ++complaints_;  // the automatic descriptor transfer is not modelled
            return;
        case kI2cs:
            i2c_.WriteStatus(value);
            return;
        case kEp6Bcl:
            cell = value;
            CommitCpuPacket(value);
            return;
        case kEp2Bcl:
            cell = value;
            if (Ep2ToCpu()) {
                CommitEp2Packet(value);
                Sync();
            }
            return;
        case kEp2FifoCfg:
            if ((value & kFifoCfgAutoOut) != 0 && !ep2CpuPackets_.empty()) {
                ++complaints_;  // the CPU's packets would pass to the GPIF unseen
            }
            break;
        case kI2dat:
            i2c_.WriteData(value);
            return;
        default:
            break;
    }
    cell = value;
    switch (address) {
        case kIfconfig:
            gpif_.SetIfclk((value & kIfconfigInternalClock) == 0 ? 0
                           : (value & kIfconfig48MHz) != 0       ? GpifEngine::kFastIfclkHz
                                                                 : GpifEngine::kSlowIfclkHz);
            break;
        case kOutPktEnd:
            OutPacketEnd(value);
            break;
        case kInPktEnd:
            InPacketEnd(value);
            break;
        case kGpifWfSelect:
            gpif_.SelectWaveforms(value);
            break;
        case kGpifIdleCtl:
            gpif_.SetIdleSetting(value);
            break;
        case kXGpifSglDatLx:
            if (!GpifClocked()) {
                ++complaints_;
                break;
            }
            gpif_.StartSingleWrite(static_cast<std::uint16_t>((Cell(kXGpifSglDatH) << 8) | value));
            break;
        case kGpifAbort:
            gpif_.Abort();
            break;
        default:
            break;
    }
    Sync();
}

std::uint8_t Fx2Model::ReadSfr(std::uint8_t address) {
    lastAccess_ = LastAccess::kElse;
    if (address < 0x80) {
        ++complaints_;
        return 0;
    }
    switch (address) {
        case kSfrIoa:
            return PortAPins();
        case kSfrGpifTrig:
            if (Ep2ToCpu()) {
                ChargeCpu(kCpuLookNs);
            }
            return static_cast<std::uint8_t>((sfrs_[address - 0x80] & ~kGpifTrigDone) |
                                             (gpif_.Done() ? kGpifTrigDone : 0));
        default:
            return sfrs_[address - 0x80];
    }
}

void Fx2Model::WriteSfr(std::uint8_t address, std::uint8_t value) {
    lastAccess_ = LastAccess::kElse;
    if (address < 0x80) {
        ++complaints_;
        return;
    }
    sfrs_[address - 0x80] = value;
    if (address == kSfrIoa || address == kSfrOea) {
        DrivePins();
    } else if (address == kSfrGpifTrig) {
        StartFifoTransfer(value);
    } else if (address == kSfrPcon && (value & kPconIdle) != 0) {
        Idle();
    }
    Sync();
}

std::uint8_t Fx2Model::PortAPins() const {
    return ::PortAPins(sfrs_[kSfrIoa - 0x80], sfrs_[kSfrOea - 0x80]);
}

void Fx2Model::DrivePins() {
    const std::uint8_t pins = PortAPins();
    if (pins != lastPins_) {
        lastPins_ = pins;
        DrivePortA(pins, target_, gpif_);
    }
}

void Fx2Model::Idle() {
    sfrs_[kSfrPcon - 0x80] &= static_cast<std::uint8_t>(~kPconIdle);  // the CPU runs again
    const bool wakes =
        (sfrs_[kSfrIe - 0x80] & kIeEa) != 0 && (sfrs_[kSfrEicon - 0x80] & kEiconEresi) != 0;
    if (!busSuspended_ || !wakes) {
        ++complaints_;  // no suspend to stop the oscillator for, or no interrupt to end the idle
        return;
    }
    ++suspendedIdles_;
    pinsInSuspend_ = PortAPins();
    busSuspended_ = false;  // the host resumes the bus; the resume interrupt ends the idle
}

bool Fx2Model::GpifClocked() const {
    const std::uint8_t ifconfig = registers_[kIfconfig - kRegistersFirst];
    return (ifconfig & kIfconfigInternalClock) != 0 &&
           (ifconfig & kIfconfigModeMask) == kIfconfigGpifMaster;
}

std::uint32_t Fx2Model::TransactionCount() {
    std::uint32_t count = 0;
    for (std::uint16_t tcb = kGpifTcb3; tcb <= kGpifTcb0; ++tcb) {
        count = (count << 8) | Cell(tcb);
    }
    return count;
}

void Fx2Model::StartFifoTransfer(std::uint8_t trigger) {
    const std::uint8_t endpoint = trigger & kGpifTrigEndpointMask;
    const bool read = (trigger & kGpifTrigRead) != 0;
    if (!GpifClocked() || endpoint != (read ? kGpifTrigEp6 : kGpifTrigEp2)) {
        ++complaints_;  // no clock, or an endpoint without a FIFO on this board
        return;
    }
    if (!read && ep2Packets_.empty()) {
        // A write started on an empty FIFO: whether the GPIF then waits for the host's data is
        // nothing the board should rest on.
        ++complaints_;
    }
    if (read) {
        gpif_.StartRead(TransactionCount());
    } else {
        gpif_.StartWrite(TransactionCount());
    }
}

std::size_t Fx2Model::Ep2Buffers() {
    return BuffersOf(kEp2Cfg);
}

std::size_t Fx2Model::BuffersOf(std::uint16_t cfg) {
    switch (Cell(cfg) & kEpCfgBufferMask) {
        case 0:
            return 4;
        case 3:
            return 3;
        default:
            return 2;
    }
}

std::uint16_t Fx2Model::AutoInLength() {
    return static_cast<std::uint16_t>(((Cell(kEp6AutoInLenH) << 8) | Cell(kEp6AutoInLenL)) &
                                      kAutoInLengthMask);
}

void Fx2Model::ResetEndpoint(std::uint8_t endpoint) {
    if (endpoint == kEp2) {
        gpif_.ResetOutput();
        ep2Packets_.clear();
        ep2CpuPackets_.clear();
        ep2Source_.clear();
        ep2QueuedWords_ = 0;
        ep2TakenSeen_ = 0;
        ep2Armed_ = (Cell(kRevctl) & kRevctlDynOut) != 0 ? 0 : Ep2Buffers();
    } else if (endpoint == kEp6) {
        gpif_.ResetInput();
        ep6Packets_.clear();
        ep6Committed_ = 0;
    }
}

void Fx2Model::OutPacketEnd(std::uint8_t value) {
    Sync();  // buffers the GPIF has emptied by now
    if ((value & kEndpointNumber) != kEp2 || (value & kPktEndSkip) == 0) {
        ++complaints_;  // the firmware never passes a packet it holds on to the GPIF
        return;
    }
    if (Ep2ToCpu() && !ep2CpuPackets_.empty()) {
        ep2CpuPackets_.pop_front();
        ++ep2Armed_;
        return;
    }
    if (Ep2ToCpu() && Ep2CpuFree() == 0) {
        ++complaints_;  // no buffer of the CPU's to arm: they are the host's or the GPIF's
        return;
    }
    if (Ep2ToCpu()) {
        ep2Source_.clear();
        ++ep2Armed_;
        return;
    }
    if (ep2Armed_ + ep2Packets_.size() < Ep2Buffers()) {
        ++ep2Armed_;
    }
}

void Fx2Model::InPacketEnd(std::uint8_t value) {
    const std::size_t uncommitted = gpif_.InputBytes() - ep6Committed_;
    if ((value & kEndpointNumber) != kEp6) {
        ++complaints_;
        return;
    }
    if ((value & kPktEndSkip) != 0) {
        // Without AUTOIN: the GPIF's packet dropped, its buffer free again.
        if (!Ep6ToCpu() || uncommitted == 0 || ep6Committed_ != 0 || !gpif_.Done()) {
            ++complaints_;
            return;
        }
        gpif_.DiscardInput(uncommitted);
        return;
    }
    ep6Packets_.push_back({uncommitted, {}, false});
    ep6Committed_ += uncommitted;
}

void Fx2Model::Sync() {
    // EP2: the words the GPIF has taken since the last look free the packets they came in.
    // With AUTOOUT they went at once (the host's transfer is the slower side); without it, only
    // those the GPIF had taken by the clock's time, the engine running ahead of it.
    const bool toCpu = Ep2ToCpu();
    const std::size_t takenBy = gpif_.WordsTakenBy(toCpu ? gpif_.Clock().Now() : kNever);
    std::size_t taken =
        toCpu ? takenBy - std::min(takenBy, ep2TakenSeen_) : ep2QueuedWords_ - gpif_.QueuedWords();
    ep2TakenSeen_ = std::max(ep2TakenSeen_, takenBy);
    ep2QueuedWords_ = gpif_.QueuedWords();
    while (taken > 0 && !ep2Packets_.empty()) {
        const std::size_t part = std::min(taken, ep2Packets_.front());
        ep2Packets_.front() -= part;
        taken -= part;
        if (ep2Packets_.front() == 0) {
            ep2Packets_.pop_front();
            if (!toCpu) {
                ++ep2Armed_;  // AUTOOUT: the emptied buffer goes back to the host
            }                 // without it the buffer is the CPU's again (Ep2CpuFree)
        }
    }
    // EP6: AUTOIN commits every full packet the GPIF has read.
    const std::uint16_t length = AutoInLength();
    const bool autoIn = (Cell(kEp6FifoCfg) & kFifoCfgAutoIn) != 0;
    while (autoIn && length > 0 && gpif_.InputBytes() - ep6Committed_ >= length) {
        ep6Packets_.push_back({length, {}, false});
        ep6Committed_ += length;
    }
}

void Fx2Model::SendEp0In(std::uint8_t length) {
    if (ep0InBusy_ || (Cell(kUsbIrq) & kUsbIrqSudav) != 0) {
        ++complaints_;  // EP0BUF rewritten while the core sends it, or for a SETUP not yet taken
    }
    ep0InBusy_ = true;
    ep0InWanted_ = !Ep0InComplete();
    if (!ep0InWanted_) {
        return;  // the host has what it asked for and takes no more
    }
    const auto sent = std::min<std::size_t>(length, kEp0BufBytes);
    const auto first = registers_.begin() + (kEp0Buf - kRegistersFirst);
    ep0In_.insert(ep0In_.end(), first, first + static_cast<std::ptrdiff_t>(sent));
    ep0InPackets_.push_back(sent);
}

bool Fx2Model::Ep0InComplete() const {
    const auto wanted =
        static_cast<std::size_t>(registers_[kSetupDat + 6 - kRegistersFirst] |
                                 (registers_[kSetupDat + 7 - kRegistersFirst] << 8));
    return ep0In_.size() >= wanted ||
           (!ep0InPackets_.empty() && ep0InPackets_.back() < kEp0BufBytes);
}

void Fx2Model::PresentSetup(const SetupPacket& setup) {
    const std::array<std::uint8_t, 8> bytes = {
        setup.bmRequestType,
        setup.bRequest,
        static_cast<std::uint8_t>(setup.wValue & 0xFF),
        static_cast<std::uint8_t>(setup.wValue >> 8),
        static_cast<std::uint8_t>(setup.wIndex & 0xFF),
        static_cast<std::uint8_t>(setup.wIndex >> 8),
        static_cast<std::uint8_t>(setup.wLength & 0xFF),
        static_cast<std::uint8_t>(setup.wLength >> 8),
    };
    std::copy(bytes.begin(), bytes.end(), &Cell(kSetupDat));
    Cell(kUsbIrq) |= kUsbIrqSutok | kUsbIrqSudav;
    Cell(kEp0Cs) = 0;  // a SETUP packet clears the stall of the request before
    ep0In_.clear();
    ep0InPackets_.clear();
    ep0InBusy_ = false;
    ep0InWanted_ = false;
    ep0OutArmed_ = false;
    ep0End_ = Ep0End::kOpen;
}

void Fx2Model::PresentSetupAtEp0Look(int look, const SetupPacket& next) {
    supersedeLooks_ = look;
    supersedeArrived_ = false;
    supersede_ = next;
}

void Fx2Model::DeliverEp0Out(std::span<const std::uint8_t> packet) {
    const std::size_t n = std::min<std::size_t>(packet.size(), kEp0BufBytes);
    std::copy_n(packet.begin(), n, &Cell(kEp0Buf));
    Cell(kEp0Bch) = 0;
    Cell(kEp0Bcl) = static_cast<std::uint8_t>(n);
    ep0OutArmed_ = false;
}

bool Fx2Model::Renumerated() const {
    return (registers_[kUsbCs - kRegistersFirst] & kUsbCsRenum) != 0;
}

void Fx2Model::PresentBusReset() {
    Cell(kUsbIrq) |= kUsbIrqBusReset;
}

void Fx2Model::PresentSuspend() {
    Cell(kUsbIrq) |= kUsbIrqSuspend;
    busSuspended_ = true;
}

bool Fx2Model::BulkOut(std::span<const std::uint8_t> bytes) {
    const std::uint8_t cfg = Cell(kEp2Cfg);
    const std::uint8_t fifo = Cell(kEp2FifoCfg);
    const bool endpoint =
        (cfg & (kEpCfgValid | kEpCfgIn | kEpCfgTypeMask)) == (kEpCfgValid | kEpCfgBulk);
    const bool toCpu = (fifo & kFifoCfgAutoOut) == 0;
    const bool feedsGpif = !toCpu && (fifo & kFifoCfgWordWide) != 0;
    if (!endpoint || !(toCpu || feedsGpif) || (Cell(kEp2Cs) & kEpCsStall) != 0 ||
        (Cell(kFifoReset) & kFifoResetNakAll) != 0) {
        return false;
    }
    for (std::size_t at = 0; at < bytes.size(); at += PacketBytes()) {
        const auto packet =
            bytes.subspan(at, std::min<std::size_t>(PacketBytes(), bytes.size() - at));
        Sync();
        if (toCpu && ep2Armed_ > 0) {
            --ep2Armed_;
            ep2CpuPackets_.emplace_back(packet.begin(), packet.end());
            continue;
        }
        if (ep2Armed_ == 0 || packet.size() % 2 != 0) {
            return false;  // NAKed, or half a word in a word-wide FIFO
        }
        --ep2Armed_;
        ep2Packets_.push_back(packet.size() / 2);
        ep2QueuedWords_ += packet.size() / 2;
        gpif_.QueueWords(packet);
        Sync();
    }
    return true;
}

bool Fx2Model::BulkIn(std::span<std::uint8_t> buffer, std::uint32_t& received) {
    received = 0;
    const std::uint8_t cfg = Cell(kEp6Cfg);
    const bool endpoint =
        (cfg & (kEpCfgValid | kEpCfgIn | kEpCfgTypeMask)) == (kEpCfgValid | kEpCfgIn | kEpCfgBulk);
    Sync();
    if (!endpoint || (Cell(kEp6Cs) & kEpCsStall) != 0 ||
        (Cell(kFifoReset) & kFifoResetNakAll) != 0 || ep6Packets_.empty()) {
        return false;
    }
    const Ep6Packet packet = std::move(ep6Packets_.front());
    ep6Packets_.pop_front();
    const std::size_t n = std::min(packet.bytes, buffer.size());
    if (packet.cpu) {
        std::copy_n(packet.fromCpu.begin(), n, buffer.begin());
        received = static_cast<std::uint32_t>(n);
        return true;
    }
    ep6Committed_ -= packet.bytes;
    received = static_cast<std::uint32_t>(gpif_.DrainInput(buffer.first(n)));
    gpif_.DiscardInput(packet.bytes - n);
    Sync();
    return true;
}
