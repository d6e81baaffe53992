// The instant board's fast mode, as firmware/protocol.h lays it down, written from the board's
// side:
//
//   0x40 IN, 2 bytes      FAST_INFO: the version (1) and 0
//   0x41 OUT, 1-64 bytes  FAST_TABLES: the bytes into the table area at wIndex; past its end stalls
//   0x42 IN, 2 bytes      FAST_PROGRAM_BLOCK: block wValue from the 64 bytes of the last bulk OUT
//   0x43 IN, 2 bytes      FAST_READ_BLOCK: block wValue into one 64-byte packet on bulk IN
//
// With the fast mode absent (a firmware that predates it) all four stall. Each block request
// answers its status and the phase it stopped in; before any work it answers 3 while any byte of
// the table area has not come, 4 for a block number from 256 on, and a program request 2 when
// no packet of exactly 64 bytes came since the last one (a packet is taken only once the tables
// have come and no GPIF write wants words). The work is the host's described sequence, one GPIF
// transfer for each of its sends, from the vectors the host loaded: each compact bit becomes one
// word (the bit in the low byte), the templates' address field (bits 3..10) and data field (bits
// 11..18) filled most significant bit first, ZERO_BITS zeros where the host sends its run of
// zeros, and the handshake a single write of HANDSHAKE_WORD polled for the done flag, for at most
// WRITE_BOUND or READ_BOUND (on the instant board the chip's busy edges; on a clocked one that
// time). A read exchange sends the header, reads 12 words and takes bit 0 of the low byte of
// words 2 (bit 7) to 9. A transfer that does not finish, or a handshake past its bound, answers
// 1 with the GPIF stopped and port A at 0x08, the chip switched off. On a clocked board the
// request is answered once the work is over: the clock moves with it.

#include <algorithm>

#include "sim/engine/board_wiring.h"
#include "sim/instant/board_firmware.h"

namespace {

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::size_t kVectorBits = AVERLIN_ISSP_VECTOR_BITS;
constexpr std::size_t kHeaderBits = AVERLIN_ISSP_READ_HEADER_BITS;
constexpr std::size_t kVectorBytes = AVERLIN_FAST_VECTOR_BYTES;
constexpr std::size_t kBlockBytes = AVERLIN_ISSP_BLOCK_BYTES;
constexpr std::uint8_t kBlockWindow = AVERLIN_ISSP_BLOCK_WINDOW;
constexpr std::uint32_t kReadWords = AVERLIN_ISSP_READ_WORDS;
constexpr std::uint64_t kNsPerBoundUnit = std::uint64_t{AVERLIN_FAST_BOUND_UNIT_US} * 1000;
// The firmware's own work between two GPIF transfers of a block (setting up the next one), on a
// clocked board: the chip sees a gap between them as it would on a board, never edges closer
// than the waveforms' own. The model's figure, not a measurement.
constexpr std::uint64_t kTransferSetUpNs = 2'000;
constexpr int kPortA = 0;
constexpr std::uint8_t kChipOff = AVERLIN_PORT0_POWER_OFF;

constexpr std::uint16_t Answer(std::uint8_t status, std::uint8_t phase) {
    return static_cast<std::uint16_t>(status | (phase << 8));
}
constexpr std::uint16_t kOk = Answer(AVERLIN_FAST_STATUS_OK, AVERLIN_FAST_PHASE_NONE);

// The firmware waits, inside the request, for its GPIF work that ends at `ns`.
void WaitUntil(BoardClock& clock, std::uint64_t ns) {
    if (ns != kNever && ns > clock.Now()) {
        clock.CpuWork(ns - clock.Now());
    }
}

// Bit `k` of compact bytes, the first bit in bit 7 of byte 0.
bool CompactBit(std::span<const std::uint8_t> compact, std::size_t k) {
    return ((compact[k / 8] >> (7 - k % 8)) & 1u) != 0;
}

void SetCompactField(std::span<std::uint8_t> compact, std::size_t first, std::uint8_t value) {
    for (std::size_t j = 0; j < AVERLIN_ISSP_FIELD_BITS; ++j) {
        const std::size_t k = first + j;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (k % 8));
        const bool bit = ((value >> (AVERLIN_ISSP_FIELD_BITS - 1 - j)) & 1u) != 0;
        compact[k / 8] =
            static_cast<std::uint8_t>(bit ? (compact[k / 8] | mask) : (compact[k / 8] & ~mask));
    }
}

}  // namespace

bool BoardFirmware::KnownFast(const SetupPacket& setup) const {
    if (!fast_.present) {
        return false;
    }
    const bool toHost = (setup.bmRequestType & kDirectionIn) != 0;
    switch (setup.bRequest) {
        case AVERLIN_REQUEST_FAST_INFO:
        case AVERLIN_REQUEST_FAST_PROGRAM_BLOCK:
        case AVERLIN_REQUEST_FAST_READ_BLOCK:
            return toHost && setup.wLength == AVERLIN_ANSWER_BYTES;
        case AVERLIN_REQUEST_FAST_TABLES:
            return !toHost && setup.wLength >= 1 &&
                   setup.wLength <= AVERLIN_FAST_TABLES_MAX_TRANSFER;
        default:
            return false;
    }
}

bool BoardFirmware::Fast(const SetupPacket& setup, std::span<const std::uint8_t> data,
                         std::uint16_t& answer) {
    switch (setup.bRequest) {
        case AVERLIN_REQUEST_FAST_INFO:
            answer = AVERLIN_FAST_VERSION;
            return true;
        case AVERLIN_REQUEST_FAST_TABLES: {
            const std::size_t offset = setup.wIndex;
            if (offset + data.size() > area_.size()) {
                return false;
            }
            std::copy(data.begin(), data.end(),
                      area_.begin() + static_cast<std::ptrdiff_t>(offset));
            std::fill_n(areaLoaded_.begin() + static_cast<std::ptrdiff_t>(offset), data.size(),
                        true);
            fastInUse_ = true;
            return true;
        }
        case AVERLIN_REQUEST_FAST_PROGRAM_BLOCK:
            answer = ProgramBlock(setup.wValue);
            return true;
        default:
            answer = ReadBlock(setup.wValue);
            return true;
    }
}

bool BoardFirmware::KeepFastPacket(std::span<const std::uint8_t> bytes) {
    if (!fastInUse_ || bytes.size() > kBlockBytes) {
        return false;
    }
    fastPacket_.assign(bytes.begin(), bytes.end());
    fastPacketKept_ = true;
    return true;
}

std::uint16_t BoardFirmware::Refusal(std::uint16_t block) const {
    if (fast_.forcedStatus != AVERLIN_FAST_STATUS_OK) {
        return Answer(fast_.forcedStatus, AVERLIN_FAST_PHASE_NONE);
    }
    if (!std::all_of(areaLoaded_.begin(), areaLoaded_.end(), [](bool loaded) { return loaded; })) {
        return Answer(AVERLIN_FAST_STATUS_NO_TABLES, AVERLIN_FAST_PHASE_NONE);
    }
    if (block >= AVERLIN_FAST_BLOCKS) {
        return Answer(AVERLIN_FAST_STATUS_BAD_BLOCK, AVERLIN_FAST_PHASE_NONE);
    }
    return kOk;
}

std::uint16_t BoardFirmware::ProgramBlock(std::uint16_t block) {
    // The packet is this request's, whatever becomes of it.
    const bool kept = fastPacketKept_;
    fastPacketKept_ = false;
    if (const std::uint16_t refusal = Refusal(block); refusal != kOk) {
        if ((refusal & 0xFFu) == AVERLIN_FAST_STATUS_TIMEOUT) {
            return Failed(AVERLIN_FAST_PHASE_NONE);
        }
        return refusal;
    }
    if (!kept || fastPacket_.size() != kBlockBytes) {
        return Answer(AVERLIN_FAST_STATUS_NO_DATA, AVERLIN_FAST_PHASE_DATA);
    }
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        if (!SendVector(AVERLIN_FAST_TABLE_WRITE_BYTE, static_cast<int>(kBlockWindow + i),
                        fastPacket_[i])) {
            return Failed(AVERLIN_FAST_PHASE_WRITE_BYTES);
        }
    }
    if (!SendVector(AVERLIN_FAST_TABLE_FLASH_PREP, -1, -1) || !SendZeros()) {
        return Failed(AVERLIN_FAST_PHASE_WRITE_BYTES);
    }
    if (!SendVector(AVERLIN_FAST_TABLE_SET_BLOCK, -1, block) || !SendZeros()) {
        return Failed(AVERLIN_FAST_PHASE_SET_BLOCK);
    }
    if (!SendCompact(std::span(area_).subspan(AVERLIN_FAST_TABLE_PROGRAM_BLOCK,
                                              AVERLIN_FAST_CALL_VECTORS * kVectorBytes),
                     kVectorBits)) {
        return Failed(AVERLIN_FAST_PHASE_CALL);
    }
    if (!Handshake(AVERLIN_FAST_TABLE_WRITE_BOUND) || !SendZeros()) {
        return Failed(AVERLIN_FAST_PHASE_HANDSHAKE);
    }
    return kOk;
}

std::uint16_t BoardFirmware::ReadBlock(std::uint16_t block) {
    fastInReady_ = false;
    if (const std::uint16_t refusal = Refusal(block); refusal != kOk) {
        if ((refusal & 0xFFu) == AVERLIN_FAST_STATUS_TIMEOUT) {
            return Failed(AVERLIN_FAST_PHASE_NONE);
        }
        return refusal;
    }
    if (!SendVector(AVERLIN_FAST_TABLE_SET_BLOCK, -1, block) || !SendZeros()) {
        return Failed(AVERLIN_FAST_PHASE_SET_BLOCK);
    }
    if (!SendCompact(std::span(area_).subspan(AVERLIN_FAST_TABLE_READ_BLOCK,
                                              AVERLIN_FAST_CALL_VECTORS * kVectorBytes),
                     kVectorBits)) {
        return Failed(AVERLIN_FAST_PHASE_CALL);
    }
    if (!Handshake(AVERLIN_FAST_TABLE_READ_BOUND) || !SendZeros()) {
        return Failed(AVERLIN_FAST_PHASE_HANDSHAKE);
    }
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        if (!ReadByte(static_cast<std::uint8_t>(kBlockWindow + i), fastIn_[i])) {
            return Failed(AVERLIN_FAST_PHASE_READ_BYTES);
        }
    }
    fastInReady_ = true;
    return kOk;
}

bool BoardFirmware::SendVector(std::size_t offset, int address, int data) {
    std::array<std::uint8_t, kVectorBytes> vector{};
    std::copy_n(area_.begin() + static_cast<std::ptrdiff_t>(offset), kVectorBytes, vector.begin());
    if (address >= 0) {
        SetCompactField(vector, AVERLIN_ISSP_ADDRESS_FIRST_BIT, static_cast<std::uint8_t>(address));
    }
    if (data >= 0) {
        SetCompactField(vector, AVERLIN_ISSP_DATA_FIRST_BIT, static_cast<std::uint8_t>(data));
    }
    return SendCompact(vector, kVectorBits);
}

bool BoardFirmware::SendCompact(std::span<const std::uint8_t> compact, std::size_t unitBits) {
    // Each vector (or the header) has bytes of its own; all of them go as one transfer.
    const std::size_t unitBytes = (unitBits + 7) / 8;
    const std::size_t units = compact.size() / unitBytes;
    const std::size_t bits = units * unitBits;
    wire_.assign(2 * bits, 0);
    for (std::size_t u = 0; u < units; ++u) {
        for (std::size_t k = 0; k < unitBits; ++k) {
            const bool bit = CompactBit(compact.subspan(u * unitBytes, unitBytes), k);
            wire_[2 * (u * unitBits + k)] = bit ? 1 : 0;
        }
    }
    SetUpTransfer();
    gpif_.StartWrite(static_cast<std::uint32_t>(bits));
    gpif_.BulkArrives(gpif_.Clock().Now());
    return gpif_.FeedWords(wire_) && GpifFinished();
}

bool BoardFirmware::SendZeros() {
    const std::size_t bits = AreaWord(AVERLIN_FAST_TABLE_ZERO_BITS);
    wire_.assign(2 * bits, 0);
    SetUpTransfer();
    gpif_.StartWrite(static_cast<std::uint32_t>(bits));
    gpif_.BulkArrives(gpif_.Clock().Now());
    return (bits == 0 || gpif_.FeedWords(wire_)) && GpifFinished();
}

bool BoardFirmware::Handshake(std::size_t boundOffset) {
    BoardClock& clock = gpif_.Clock();
    SetUpTransfer();
    const std::uint64_t start = clock.Now();
    gpif_.StartSingleWrite(AreaWord(AVERLIN_FAST_TABLE_HANDSHAKE_WORD));
    if (!clock.On()) {
        return gpif_.Done();
    }
    const std::uint64_t bound = start + AreaWord(boundOffset) * kNsPerBoundUnit;
    if (gpif_.DoneAt() > bound) {
        WaitUntil(clock, bound);
        return false;
    }
    return GpifFinished();
}

bool BoardFirmware::ReadByte(std::uint8_t address, std::uint8_t& byte) {
    std::array<std::uint8_t, AVERLIN_FAST_READ_HEADER_BYTES> header{};
    std::copy_n(area_.begin() + AVERLIN_FAST_TABLE_READ_BYTE, header.size(), header.begin());
    SetCompactField(header, AVERLIN_ISSP_ADDRESS_FIRST_BIT, address);
    if (!SendCompact(header, kHeaderBits)) {
        return false;
    }
    SetUpTransfer();
    gpif_.StartRead(kReadWords);
    BoardClock& clock = gpif_.Clock();
    if (!GpifFinished()) {
        return false;
    }
    WaitUntil(clock, gpif_.InputReadyAt());
    std::array<std::uint8_t, 2 * kReadWords> words{};
    if (gpif_.DrainInput(words) != words.size()) {
        return false;
    }
    byte = 0;
    for (std::size_t k = AVERLIN_ISSP_READ_FIRST_DATA_WORD;
         k < AVERLIN_ISSP_READ_FIRST_DATA_WORD + AVERLIN_ISSP_FIELD_BITS; ++k) {
        byte = static_cast<std::uint8_t>((byte * 2u) | (words[2 * k] & 1u));
    }
    return true;
}

void BoardFirmware::SetUpTransfer() {
    BoardClock& clock = gpif_.Clock();
    if (clock.On()) {
        clock.CpuWork(kTransferSetUpNs);
    }
}

bool BoardFirmware::GpifFinished() {
    BoardClock& clock = gpif_.Clock();
    if (clock.On() && gpif_.DoneAt() != kNever) {
        WaitUntil(clock, gpif_.DoneAt());
    }
    return gpif_.Done();
}

std::uint16_t BoardFirmware::Failed(std::uint8_t phase) {
    gpif_.Stop();
    WritePort(kPortA, kChipOff);
    return Answer(AVERLIN_FAST_STATUS_TIMEOUT, phase);
}

std::uint16_t BoardFirmware::AreaWord(std::size_t offset) const {
    return static_cast<std::uint16_t>(area_[offset] | (area_[offset + 1] << 8));
}
