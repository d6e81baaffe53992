// The PSoC1 as this board sees it.
//
// Power, reset and launch. The chip is powered while the board's supply switch is on; the board
// comes up with the socket unpowered. Losing power clears SRAM, registers and programming mode;
// the flash keeps its content. While XRES is asserted the chip is held in reset: it ignores the
// clock, leaves programming mode and drops any call it was busy with (SRAM keeps its content while
// the supply is on). Out of reset it runs its own code and ignores the clock, except in the window
// that opens when XRES falls: the mode-entry vector 110 01010000 00000000 000 must begin within
// kModeEntryWindowEdges rising edges (zeros before it are skipped) and before the board's next USB
// transfer, which lasts longer than the window. Only then are its 22 bits taken; anything else
// closes the window. Once in programming mode the chip stays there until it is reset or loses
// power.
//
// Bits. The chip takes the data line on each rising edge of the clock. Between vectors zeros
// are idle and skipped; a 1 starts a vector: three kind bits, eight address bits and eight data
// bits, most significant first, then three tail bits (000 or 111; others drop the vector). Kind
// 100 writes the data to SRAM, 110 writes a CPU register. Kind 101 is a read header, 11 bits
// long: the chip then drives the next 12 rising edges itself (two turnaround edges released,
// the SRAM byte at the address, most significant bit first, two trailing edges released) and
// ignores what the board sends meanwhile.
//
// Bit timing. The chip's input takes a rising edge as a bit only when the clock was low for at
// least half the shortest bit period before it and the last rising edge lies at least that period
// back (the board's settings; a model figure); a quicker edge is no edge to it, so a clock that is
// too fast loses bits and shifts every vector after them. A bit the chip drives for a read shows
// on the line half that period after its edge; a sample before then reads the line as it was.
// The edges of a busy call's handshake are no bits: the call's end, not the clock, drops the
// line, so they are not timed.
//
// Registers. A is written at 0xF0, 0xF4 and 0xF5, SP at 0xF6, the flags at 0xF7, the three
// instruction bytes at 0xF8 to 0xFA. Writing 0x12 to 0xFF executes the instruction; its opcode
// 0x00 is the supervisory call, any other opcode does nothing and leaves the chip idle. Every
// register write is kept.
//
// Supervisory calls take the function from A and their parameters from SRAM: KEY1 0x3A at 0xF8,
// KEY2 = SP + 3 at 0xF9, the block or table number at 0xFA, the buffer pointer at 0xFB. Erase
// and write also need the flash timing 0x0D at 0xFC. A call that misses any of these, or asks for
// an unknown function, is refused: nothing happens and the line stays low. Functions: 1 read
// block (flash block -> 64 SRAM bytes at the pointer), 2 write block (64 SRAM bytes at the
// pointer -> flash block), 5 erase all (every flash byte 0x00), 6 table read (table 0: the
// silicon ID at 0xF8, 0xF9; table 1: eight calibration bytes at 0xF8 to 0xFF), 8 calibrate.
// An accepted call drives the data line high right after the executing vector's last bit and
// holds it for the function's busy clocks of rising edges, ignoring their bits; then it drops the
// line. That is the handshake the board's single-write waveform waits for. On a clocked board the
// call works for its busy time instead (board/chip_timing.h, the board's settings): the line, which
// the chip changes on the clock's edges, drops at the first edge once that time is over, but not
// before the second edge after the call, so that a handshake that starts late still sees it high.

#include "sim/engine/psoc1_target.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kVectorBits = 22;
constexpr int kHeaderBits = 11;
constexpr int kReadEdges = 12;     // two turnaround, eight data, two trailing
constexpr int kFirstDataEdge = 2;  // edge index (from 0) of the data's most significant bit
constexpr std::size_t kBlockBytes = 64;
constexpr std::uint32_t kLeastBusyEdges = 2;  // the handshake needs the line high once

constexpr std::uint32_t kKindSramWrite = 0b100;
constexpr std::uint32_t kKindRegisterWrite = 0b110;
constexpr std::uint32_t kKindRead = 0b101;

constexpr std::uint32_t Vector(std::uint32_t kind, std::uint32_t address, std::uint32_t data) {
    return (kind << 19) | (address << 11) | (data << 3);
}
constexpr std::uint32_t kModeEntryVector = Vector(kKindRegisterWrite, 0x50, 0x00);

// The reset-mode window after XRES falls, in rising edges of the clock.
constexpr int kModeEntryWindowEdges = 8;

constexpr std::uint8_t kExecuteRegister = 0xFF;
constexpr std::uint8_t kExecuteValue = 0x12;
constexpr std::uint8_t kOpcodeSupervisoryCall = 0x00;

constexpr std::uint8_t kKey1Address = 0xF8;
constexpr std::uint8_t kKey2Address = 0xF9;
constexpr std::uint8_t kNumberAddress = 0xFA;
constexpr std::uint8_t kPointerAddress = 0xFB;
constexpr std::uint8_t kTimingAddress = 0xFC;
constexpr std::uint8_t kKey1 = 0x3A;
constexpr std::uint8_t kKey2OverSp = 3;
constexpr std::uint8_t kFlashTiming = 0x0D;

constexpr std::uint8_t kReadBlock = 1;
constexpr std::uint8_t kWriteBlock = 2;
constexpr std::uint8_t kEraseAll = 5;
constexpr std::uint8_t kTableRead = 6;
constexpr std::uint8_t kCalibrate = 8;

constexpr std::uint8_t kIdTable = 0;
constexpr std::uint8_t kCalibrationTable = 1;
// The chip's factory trims; none of them is the flash timing, so a missing timing shows.
constexpr std::array<std::uint8_t, 8> kCalibrationBytes = {0x1E, 0x4F, 0x2B, 0x90,
                                                           0x37, 0x05, 0xA1, 0x66};

std::uint32_t BusyFor(const BusyClocks& busy, std::uint8_t function) {
    std::uint32_t clocks = 0;
    switch (function) {
        case kReadBlock:
            clocks = busy.readBlock;
            break;
        case kWriteBlock:
            clocks = busy.writeBlock;
            break;
        case kEraseAll:
            clocks = busy.eraseAll;
            break;
        case kTableRead:
            clocks = busy.tableRead;
            break;
        default:
            clocks = busy.calibrate;
            break;
    }
    return std::clamp<std::uint32_t>(clocks, kLeastBusyEdges, kSimMaxBusyClocks);
}

ChipOperation OperationOf(std::uint8_t function) {
    switch (function) {
        case kReadBlock:
            return ChipOperation::kReadBlock;
        case kWriteBlock:
            return ChipOperation::kWriteBlock;
        case kEraseAll:
            return ChipOperation::kEraseAll;
        case kTableRead:
            return ChipOperation::kTableRead;
        default:
            return ChipOperation::kCalibrate;
    }
}

std::uint32_t& CallsOf(VirtualBoardCounts& counts, std::uint8_t function) {
    switch (function) {
        case kReadBlock:
            return counts.readBlockCalls;
        case kWriteBlock:
            return counts.writeBlockCalls;
        case kEraseAll:
            return counts.eraseAllCalls;
        case kTableRead:
            return counts.tableReadCalls;
        default:
            return counts.calibrateCalls;
    }
}

}  // namespace

Psoc1Target::Psoc1Target(const VirtualBoardSettings& settings, const VirtualBoardFaults& faults,
                         VirtualBoardCounts& counts, BoardClock& clock)
    : inserted_(settings.chipInserted),
      siliconId_(settings.siliconId),
      busyClocks_(settings.busyClocks),
      shortestBitNs_(settings.shortestBitNs),
      faults_(faults),
      counts_(counts),
      clock_(clock),
      clocked_(clock.On()),
      flashBlocks_(std::min(settings.flashBytes, flash_.size()) / kBlockBytes),
      keepLog_(settings.keepChipLog) {
    const std::size_t given = std::min(settings.flash.size(), flashBlocks_ * kBlockBytes);
    std::copy_n(settings.flash.begin(), given, flash_.begin());
}

void Psoc1Target::SetSupply(bool on) {
    const bool power = inserted_ && on;
    if (powered_ && !power) {
        Restart();
        sram_.fill(0);
    }
    powered_ = power;
}

void Psoc1Target::SetReset(bool asserted) {
    const bool held = powered_ && asserted;
    if (held) {
        Restart();
    } else if (reset_ && powered_) {
        launchArmed_ = true;  // XRES falls: the reset-mode window opens
        windowEdgesLeft_ = kModeEntryWindowEdges;
        launchShift_ = 0;
        launchBits_ = 0;
    }
    reset_ = held;
}

void Psoc1Target::TimePasses() {
    if (launchBits_ == 0) {
        launchArmed_ = false;
    }
}

void Psoc1Target::Restart() {
    programming_ = false;
    launchArmed_ = false;
    bits_ = 0;
    idleBits_ = 0;
    readEdgesLeft_ = 0;
    busyEdgesLeft_ = 0;
    busyUntil_ = 0;
    droppedAt_ = 0;
    busyForever_ = false;
    Release();
    a_ = sp_ = 0;
    instruction_.fill(0);
    registers_.fill(0);
}

bool Psoc1Target::TooQuick(std::uint64_t ns) const {
    return clockSeen_ &&
           (ns - lastRiseNs_ < shortestBitNs_ || ns - lastFallNs_ < shortestBitNs_ / 2);
}

void Psoc1Target::RisingEdge(bool hostLevel, std::uint64_t ns) {
    ns = std::max(ns, std::max(lastRiseNs_, lastFallNs_));
    const bool tooQuick = TooQuick(ns);
    clockSeen_ = true;
    lastRiseNs_ = ns;
    if (!powered_ || reset_ || busyForever_) {
        return;
    }
    if (busyUntil_ != 0) {
        if (++busyEdges_ >= kLeastBusyEdges && now_ >= busyUntil_) {
            busyUntil_ = 0;
            droppedAt_ = now_;
            Release();
        }
        return;
    }
    if (busyEdgesLeft_ > 0) {
        if (--busyEdgesLeft_ == 0) {
            Release();
        }
        return;
    }
    if (tooQuick) {
        ++counts_.quickEdges;
        return;
    }
    if (readEdgesLeft_ > 0) {
        ReadBit(ns);
        return;
    }
    if (programming_) {
        DecodeBit(hostLevel);
    } else {
        LaunchBit(hostLevel);
    }
}

void Psoc1Target::LaunchBit(bool bit) {
    if (!launchArmed_) {
        return;
    }
    if (launchBits_ == 0 && !bit) {
        if (--windowEdgesLeft_ == 0) {
            launchArmed_ = false;  // the window passed before the vector began
        }
        return;
    }
    launchShift_ = (launchShift_ << 1) | (bit ? 1u : 0u);
    if (++launchBits_ < kVectorBits) {
        return;
    }
    launchArmed_ = false;
    if (launchShift_ == kModeEntryVector) {
        programming_ = true;
        ++counts_.launches;
        Note(ChipEventKind::kLaunch);
        ExecuteVector(launchShift_);
    }
}

void Psoc1Target::DecodeBit(bool bit) {
    if (bits_ == 0) {
        if (!bit) {
            ++idleBits_;  // an idle zero
            return;
        }
        if (keepLog_ && idleBits_ != 0) {
            log_.emplace_back().kind = ChipEventKind::kIdleBits;
            log_.back().idleBits = idleBits_;
        }
        idleBits_ = 0;
        shift_ = 0;
    }
    shift_ = (shift_ << 1) | (bit ? 1u : 0u);
    ++bits_;
    const bool header = bits_ == kHeaderBits && (shift_ >> 8) == kKindRead;
    if ((header || bits_ == kVectorBits) && Silent()) {
        bits_ = 0;
        ++counts_.silencedExchanges;
        return;
    }
    if (header) {
        bits_ = 0;
        readByte_ = sram_[shift_ & 0xFFu];
        readEdgesLeft_ = kReadEdges;
        ++counts_.readHeaders;
        Note(ChipEventKind::kByteRead, static_cast<std::uint8_t>(shift_ & 0xFFu), readByte_);
    } else if (bits_ == kVectorBits) {
        bits_ = 0;
        ExecuteVector(shift_);
    }
}

bool Psoc1Target::Silent() {
    const std::uint32_t from = faults_.silentFromExchange;
    return from != 0 && ++exchanges_ >= from;
}

void Psoc1Target::ReadBit(std::uint64_t ns) {
    const int edge = kReadEdges - readEdgesLeft_;
    --readEdgesLeft_;
    const int dataBit = edge - kFirstDataEdge;  // 0 = most significant
    const bool wasDriving = driving_;
    const bool wasLevel = level_;
    if (dataBit >= 0 && dataBit < 8) {
        Drive(((readByte_ >> (7 - dataBit)) & 1) != 0);
    } else {
        Release();
    }
    wasDriving_ = wasDriving;
    wasLevel_ = wasLevel;
    settledAt_ = ns + shortestBitNs_ / 2;
}

void Psoc1Target::ExecuteVector(std::uint32_t vector) {
    const std::uint32_t tail = vector & 7u;
    if (tail != 0 && tail != 7) {
        return;
    }
    const std::uint32_t kind = vector >> 19;
    const auto address = static_cast<std::uint8_t>((vector >> 11) & 0xFFu);
    const auto data = static_cast<std::uint8_t>((vector >> 3) & 0xFFu);
    if (kind == kKindSramWrite) {
        sram_[address] = data;
        Note(ChipEventKind::kSramWrite, address, data);
    } else if (kind == kKindRegisterWrite) {
        Note(ChipEventKind::kRegisterWrite, address, data);
        WriteRegister(address, data);
    } else {
        return;  // no such vector kind
    }
    ++counts_.vectors;
}

void Psoc1Target::WriteRegister(std::uint8_t address, std::uint8_t data) {
    registers_[address] = data;
    switch (address) {
        case 0xF0:
        case 0xF4:
        case 0xF5:
            a_ = data;
            break;
        case 0xF6:
            sp_ = data;
            break;
        case 0xF8:
        case 0xF9:
        case 0xFA:
            instruction_[static_cast<std::size_t>(address - 0xF8)] = data;
            break;
        case kExecuteRegister:
            if (data == kExecuteValue && instruction_[0] == kOpcodeSupervisoryCall) {
                SupervisoryCall(a_);
            }
            break;
        default:
            break;
    }
}

void Psoc1Target::SupervisoryCall(std::uint8_t function) {
    const bool keys = sram_[kKey1Address] == kKey1 &&
                      sram_[kKey2Address] == static_cast<std::uint8_t>(sp_ + kKey2OverSp);
    const bool known = function == kReadBlock || function == kWriteBlock || function == kEraseAll ||
                       function == kTableRead || function == kCalibrate;
    const bool flashWork = function == kWriteBlock || function == kEraseAll;
    // A smaller part has no block past its flash: the call is refused, never wrapped around.
    const bool blockWork = function == kReadBlock || function == kWriteBlock;
    const bool pastFlash = blockWork && sram_[kNumberAddress] >= flashBlocks_;
    const bool accepted =
        keys && known && (!flashWork || sram_[kTimingAddress] == kFlashTiming) && !pastFlash;
    Note(accepted ? ChipEventKind::kCall : ChipEventKind::kRefusedCall, function,
         sram_[kNumberAddress], sram_[kPointerAddress]);
    if (!accepted) {
        ++counts_.rejectedCalls;
        return;
    }
    const std::uint32_t call = ++counts_.supervisoryCalls;
    ++CallsOf(counts_, function);
    if (call == faults_.silentCall) {
        return;
    }
    if (call == faults_.endlessCall) {
        busyForever_ = true;
        Drive(true);
        return;
    }
    PerformCall(function);
    if (clocked_) {
        const std::uint64_t busyNs =
            std::uint64_t{MicrosecondsFor(clock_.Settings().busyTimes, OperationOf(function))} *
            1000;
        busyUntil_ = now_ + std::max<std::uint64_t>(busyNs, 1);
        busyEdges_ = 0;
    } else {
        busyEdgesLeft_ = BusyFor(busyClocks_, function);
    }
    Drive(true);
}

void Psoc1Target::PerformCall(std::uint8_t function) {
    const std::size_t block = sram_[kNumberAddress];
    const std::uint8_t pointer = sram_[kPointerAddress];
    const auto sramAt = [&](std::size_t i) -> std::uint8_t& {
        return sram_[static_cast<std::uint8_t>(pointer + i)];
    };
    switch (function) {
        case kReadBlock:
            for (std::size_t i = 0; i < kBlockBytes; ++i) {
                sramAt(i) = flash_[block * kBlockBytes + i];
            }
            NoteBlock(ChipEventKind::kBlockRead, block);
            break;
        case kWriteBlock:
            for (std::size_t i = 0; i < kBlockBytes; ++i) {
                flash_[block * kBlockBytes + i] = sramAt(i);
            }
            NoteBlock(ChipEventKind::kBlockWritten, block);
            break;
        case kEraseAll:
            std::fill_n(flash_.begin(), flashBlocks_ * kBlockBytes, std::uint8_t{0x00});
            Note(ChipEventKind::kErased);
            break;
        case kTableRead:
            if (sram_[kNumberAddress] == kIdTable) {
                sram_[kKey1Address] = static_cast<std::uint8_t>(siliconId_ >> 8);
                sram_[kKey2Address] = static_cast<std::uint8_t>(siliconId_ & 0xFFu);
            } else if (sram_[kNumberAddress] == kCalibrationTable) {
                std::copy(kCalibrationBytes.begin(), kCalibrationBytes.end(),
                          sram_.begin() + kKey1Address);
            }
            break;
        default:
            break;  // calibration leaves nothing to see but the busy line
    }
}

void Psoc1Target::Drive(bool level) {
    driving_ = true;
    level_ = level;
    settledAt_ = 0;
}

void Psoc1Target::Note(ChipEventKind kind, std::uint8_t address, std::uint8_t data,
                       std::uint8_t pointer) {
    if (keepLog_) {
        ChipEvent& event = log_.emplace_back();
        event.kind = kind;
        event.address = address;
        event.data = data;
        event.pointer = pointer;
    }
}

void Psoc1Target::NoteBlock(ChipEventKind kind, std::size_t block) {
    if (keepLog_) {
        ChipEvent& event = log_.emplace_back();
        event.kind = kind;
        event.block = static_cast<std::uint8_t>(block);
        std::copy_n(flash_.begin() + static_cast<std::ptrdiff_t>(block * kBlockBytes), kBlockBytes,
                    event.bytes.begin());
    }
}
