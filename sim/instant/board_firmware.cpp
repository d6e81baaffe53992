// The board's firmware as the host meets it on the control endpoint.
//
// It takes vendor requests to the device only, each with one direction and one data-stage
// length; anything else stalls, as does a request number it does not know:
//
//   0x00 IN, 2 bytes    operating mode: keeps wValue as the mode word and answers it; bit 15
//                       runs the GPIF at 48 MHz, clear at 30 MHz
//   0x02 IN, 2 bytes    PIO write: port wIndex AND 7 takes the low byte of wValue; answers it
//   0x03 IN, 2 bytes    PIO read: answers the port's value; port 5 answers the GPIF done flag
//                       in bit 7 instead
//   0x05 OUT, 32 bytes  waveform load into slot wIndex AND 3
//   0x07 IN, 2 bytes    GPIF stop: idle, both FIFOs emptied, done flag set
//   0x08 IN, no data    single write: runs slot 3 once with wValue as data
//   0x10 IN, 2 bytes    GPIF write of wValue + 65536 x wIndex words (slot 1)
//   0x12 IN, 2 bytes    GPIF read of wValue + 65536 x wIndex words (slot 0)
//   0x30 IN, 2 bytes    bulk loopback: wIndex 0 stops the GPIF and keeps the next bulk OUT
//                       transfer (one packet at most) instead of feeding the GPIF; wIndex 1
//                       puts the kept bytes on bulk IN for the next read, answers their count
//                       (0: none came) and feeds the GPIF again; any other wIndex stalls
//
// Eight PIO ports. Port 0 is the FX2's port A, every pin an output: its pins reach the chip's
// supply, XRES and the GPIF's RDY0 as board_wiring.h says. A write to port 5 is the GPIF idle
// setting: its bit 0 is CTL0's level while no waveform runs (0 and 0x3E both leave the clock low).
// Bulk OUT bytes feed the running write transfer and bulk IN drains what a read put into the
// input FIFO (GpifFifos::kPerTransfer). A new GPIF transfer or single write replaces the running
// one. The GPIF does its work inside the
// request that gives it work, before the answer.

#include "sim/instant/board_firmware.h"

#include <algorithm>

#include "firmware/protocol.h"
#include "sim/engine/board_wiring.h"

namespace {

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeVendor = 0x40;
constexpr std::uint8_t kRecipientMask = 0x1F;

enum Request : std::uint8_t {
    kMode = 0x00,
    kPioWrite = 0x02,
    kPioRead = 0x03,
    kWaveform = 0x05,
    kStop = 0x07,
    kSingleWrite = 0x08,
    kTriggerWrite = 0x10,
    kTriggerRead = 0x12,
    kLoopback = 0x30,
};
constexpr std::uint16_t kLoopbackKeep = 0;
constexpr std::uint16_t kLoopbackGiveBack = 1;
constexpr std::size_t kLoopbackPacketBytes = 512;

struct RequestShape {
    std::uint8_t request;
    bool toHost;
    std::uint16_t length;
};
constexpr std::array<RequestShape, 9> kRequests = {{
    {kMode, true, 2},
    {kPioWrite, true, 2},
    {kPioRead, true, 2},
    {kWaveform, false, kSimWaveformBytes},
    {kStop, true, 2},
    {kSingleWrite, true, 0},
    {kTriggerWrite, true, 2},
    {kTriggerRead, true, 2},
    {kLoopback, true, 2},
}};

constexpr int kPortA = 0;
constexpr int kGpifPort = 5;
constexpr std::uint8_t kDoneFlag = 0x80;

bool Known(const SetupPacket& setup) {
    if ((setup.bmRequestType & kTypeMask) != kTypeVendor ||
        (setup.bmRequestType & kRecipientMask) != 0) {
        return false;
    }
    const bool toHost = (setup.bmRequestType & kDirectionIn) != 0;
    return std::any_of(kRequests.begin(), kRequests.end(), [&](const RequestShape& shape) {
        return shape.request == setup.bRequest && shape.toHost == toHost &&
               shape.length == setup.wLength;
    });
}

}  // namespace

BoardFirmware::BoardFirmware(GpifEngine& gpif, Psoc1Target& target, const FastModeSettings& fast)
    : fast_(fast), gpif_(gpif), target_(target) {}

bool BoardFirmware::Control(const SetupPacket& setup, std::span<std::uint8_t> data,
                            std::uint32_t& transferred) {
    transferred = 0;
    const bool fast = KnownFast(setup);
    if ((!fast && !Known(setup)) || data.size() < setup.wLength) {
        return false;
    }
    std::uint16_t answer = 0;
    if (fast && !Fast(setup, data.first(setup.wLength), answer)) {
        return false;
    }
    const int port = setup.wIndex & 7;
    const auto words =
        static_cast<std::uint32_t>(setup.wValue) + (static_cast<std::uint32_t>(setup.wIndex) << 16);
    switch (setup.bRequest) {
        case kMode:
            mode_ = setup.wValue;
            gpif_.SetIfclk((mode_ & AVERLIN_MODE_IFCLK_48MHZ) != 0 ? GpifEngine::kFastIfclkHz
                                                                   : GpifEngine::kSlowIfclkHz);
            answer = mode_;
            break;
        case kPioWrite:
            WritePort(port, static_cast<std::uint8_t>(setup.wValue & 0xFF));
            answer = Port(port);
            break;
        case kPioRead:
            answer = port == kGpifPort ? (gpif_.Done() ? kDoneFlag : 0) : Port(port);
            break;
        case kWaveform:
            gpif_.LoadWaveform(setup.wIndex & 3, data.first<kSimWaveformBytes>());
            break;
        case kStop:
            gpif_.Stop();
            loopback_ = LoopbackState::kOff;
            break;
        case kSingleWrite:
            gpif_.StartSingleWrite(setup.wValue);
            break;
        case kTriggerWrite:
            gpif_.StartWrite(words);
            break;
        case kTriggerRead:
            gpif_.StartRead(words);
            break;
        case kLoopback:
            if (!Loopback(setup.wIndex, answer)) {
                return false;
            }
            break;
        default:
            if (!fast) {
                return false;
            }
            break;
    }
    if ((setup.bmRequestType & kDirectionIn) != 0 && setup.wLength == 2) {
        data[0] = static_cast<std::uint8_t>(answer & 0xFF);
        data[1] = static_cast<std::uint8_t>(answer >> 8);
    }
    transferred = setup.wLength;
    return true;
}

bool BoardFirmware::ReadsDoneFlag(const SetupPacket& setup) {
    return Known(setup) && setup.bRequest == kPioRead && (setup.wIndex & 7) == kGpifPort;
}

void BoardFirmware::WritePort(int port, std::uint8_t value) {
    ports_[static_cast<std::size_t>(port)] = value;
    if (port == kPortA) {
        DrivePortA(value, target_, gpif_);
    } else if (port == kGpifPort) {
        gpif_.SetIdleSetting(value);
    }
}

bool BoardFirmware::Loopback(std::uint16_t step, std::uint16_t& answer) {
    if (step == kLoopbackKeep) {
        gpif_.Stop();
        loopback_ = LoopbackState::kWaiting;
        kept_.clear();
    } else if (step == kLoopbackGiveBack) {
        answer = static_cast<std::uint16_t>(kept_.size());
        loopback_ =
            loopback_ == LoopbackState::kKept ? LoopbackState::kGivenBack : LoopbackState::kOff;
    } else {
        return false;
    }
    return true;
}

bool BoardFirmware::BulkOut(std::span<const std::uint8_t> bytes) {
    if (loopback_ == LoopbackState::kWaiting) {
        if (bytes.size() > kLoopbackPacketBytes) {
            return false;
        }
        kept_.assign(bytes.begin(), bytes.end());
        loopback_ = LoopbackState::kKept;
        return true;
    }
    if (loopback_ == LoopbackState::kKept) {
        return false;  // the one packet is taken; nothing feeds the GPIF until it is given back
    }
    return gpif_.FeedWords(bytes) || KeepFastPacket(bytes);
}

bool BoardFirmware::BulkIn(std::span<std::uint8_t> buffer, bool lossy, std::uint32_t& received) {
    received = 0;
    if (fastInReady_) {
        fastInReady_ = false;
        const std::size_t n = std::min(buffer.size(), fastIn_.size());
        std::copy_n(fastIn_.begin(), n, buffer.begin());
        received = static_cast<std::uint32_t>(n);
        return true;
    }
    if (loopback_ == LoopbackState::kGivenBack) {
        loopback_ = LoopbackState::kOff;
        const std::size_t n = std::min(buffer.size(), kept_.size());
        std::copy_n(kept_.begin(), n, buffer.begin());
        received = static_cast<std::uint32_t>(n);
        return true;
    }
    if (gpif_.InputBytes() == 0) {
        return false;
    }
    received = static_cast<std::uint32_t>(gpif_.DrainInput(buffer));
    if (lossy) {
        gpif_.DropInput();
    }
    return true;
}
