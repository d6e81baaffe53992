#include "issp/vector_transmitter.h"

#include <algorithm>
#include <cstddef>

#include "platform/messages.h"

namespace {

// PIO port 0 drives the target's power and launch lines; bit 7 of port 5 reports a finished
// GPIF transfer or single write.
constexpr std::int32_t kControlPort = 0;
constexpr std::int32_t kStatusPort = 5;
constexpr std::int32_t kDoneFlag = 0x80;

constexpr std::int32_t kAccessBegin = 0x00;
constexpr std::int32_t kAccessEnd = 0x08;  // also the level a time-out leaves
constexpr std::int32_t kLaunchFirst = 0x04;
constexpr std::int32_t kLaunchSecond = 0x06;
constexpr std::int32_t kLaunchRelease = 0x00;
constexpr int kAccessPauseMs = 100;

constexpr std::int32_t kGpifSelector = 0;
constexpr std::int32_t kGpifSendSetting = 0x3E;
constexpr std::int32_t kTriggerWrite = 0;
constexpr std::int32_t kTriggerRead = 2;

constexpr std::size_t kFirstChunkBytes = 2 * kVectorBits;

// The poll counter runs 0..50; the flag counts only on the first 50 reads.
constexpr int kPollLast = 50;
constexpr int kPollLimit = 50;
constexpr int kPollPauseMs = 20;

constexpr std::int32_t kReadWordCount = AVERLIN_ISSP_READ_WORDS;

constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;

}  // namespace

VectorTransmitter::VectorTransmitter(BoardCommands& board, Host& host, TransmitterState state)
    : board_(board), host_(host), state_(state), sendCyclesPerBit_(SendCyclesPerBit()) {}

void VectorTransmitter::FollowWaveforms(const IsspWaveforms& waveforms) {
    sendCyclesPerBit_ = SendCyclesPerBit(waveforms);
}

void VectorTransmitter::BeginTargetAccess() {
    state_.lastResult = board_.WritePioPort(kControlPort, kAccessBegin);
    host_.Pause(kAccessPauseMs);
}

void VectorTransmitter::EndTargetAccess() {
    state_.lastResult = board_.WritePioPort(kControlPort, kAccessEnd);
    host_.Pause(kAccessPauseMs);
}

void VectorTransmitter::SendVectors(bool launch, std::span<const std::uint8_t> stream) {
    if (state_.abortCode != kAbortNone) {
        return;
    }
    if (launch) {
        board_.WritePioPort(kControlPort, kLaunchFirst);
        board_.WritePioPort(kControlPort, kLaunchSecond);
    }
    board_.SetGpifAdrCtl(kGpifSelector, kGpifSendSetting);
    // The GPIF is triggered before any data is written: one word per ISSP bit.
    board_.TriggerGpif(kTriggerWrite, static_cast<std::int32_t>(stream.size() / 2));

    DriverChannel& channel = board_.Channel();
    const std::size_t first = std::min(stream.size(), kFirstChunkBytes);
    channel.BulkWrite(board_.BoardHandle(), kBulkOutPipe, stream.data(),
                      static_cast<std::uint32_t>(first), bulkBytesReturned_);
    if (launch) {
        board_.WritePioPort(kControlPort, kLaunchRelease);
    }
    if (stream.size() > kFirstChunkBytes) {
        const std::span<const std::uint8_t> rest = stream.subspan(kFirstChunkBytes);
        channel.BulkWrite(board_.BoardHandle(), kBulkOutPipe, rest.data(),
                          static_cast<std::uint32_t>(rest.size()), bulkBytesReturned_);
    }

    std::int32_t discarded = 0;
    if (PollTimedOut(discarded, WaitKind::kSend, ComputedSendWaitUs(stream.size()))) {
        TimeOut(messages::kTransmitTimeout, discarded);
    }
}

void VectorTransmitter::WaitAndPoll(ChipOperation operation) {
    if (state_.abortCode != kAbortNone) {
        return;
    }
    state_.lastResult = board_.SingleWrite(0, kHandshakeWord);
    if (PollTimedOut(state_.lastResult, HandshakeWaitKind(operation),
                     MicrosecondsFor(kChipTimes, operation))) {
        TimeOut(messages::kWaitAndPollTimeout, state_.lastResult);
    }
}

void VectorTransmitter::ClockZeros() {
    SendVectors(false, state_.vecZeros);
}

void VectorTransmitter::ReadExchange(std::span<const std::uint8_t, 22> header) {
    SendVectors(false, header);
    // The GPIF read and the bulk read run even after an abort; only the header is skipped.
    state_.lastResult = board_.TriggerGpif(kTriggerRead, kReadWordCount);
    bulkBytesReturned_ = 0;
    const std::int32_t ok = board_.Channel().BulkRead(
        board_.BoardHandle(), kBulkInPipe, state_.readWords.data(),
        static_cast<std::uint32_t>(state_.readWords.size()), bulkBytesReturned_);
    state_.lastResult = ok;
    const bool incomplete = ok == 0 || bulkBytesReturned_ < state_.readWords.size();
    if (incomplete && state_.abortCode == kAbortNone) {
        std::int32_t discarded = 0;
        TimeOut(messages::kTransmitTimeout, discarded);
    }
}

std::uint32_t VectorTransmitter::ComputedSendWaitUs(std::size_t streamBytes) const {
    // The bits clock out at best at the fastest IFCLK; rounded up, so the wait is never short.
    const std::uint64_t cycles = std::uint64_t{streamBytes / 2} * sendCyclesPerBit_;
    return static_cast<std::uint32_t>((cycles * kMicrosecondsPerSecond + kFastestIfclkHz - 1) /
                                      kFastestIfclkHz);
}

bool VectorTransmitter::PollTimedOut(std::int32_t& readSink, WaitKind kind,
                                     std::uint32_t computedUs) {
    // Only reached while AbortCode is 0: every caller returns before its first request otherwise.
    host_.WaitMicroseconds(static_cast<int>(waits_.WaitUs(kind, computedUs)));
    int k = 0;
    for (; k <= kPollLast; ++k) {
        readSink = board_.ReadPioPort(kStatusPort);
        if ((readSink & kDoneFlag) != 0) {
            break;
        }
        host_.Pause(kPollPauseMs);
    }
    const bool timedOut = k >= kPollLimit;
    if (!timedOut) {
        waits_.Learn(kind, k == 0);
    }
    return timedOut;
}

void VectorTransmitter::HandshakeFailed() {
    TimeOut(messages::kWaitAndPollTimeout, state_.lastResult);
}

void VectorTransmitter::TransmitFailed() {
    std::int32_t discarded = 0;
    TimeOut(messages::kTransmitTimeout, discarded);
}

std::uint32_t VectorTransmitter::HandshakeBoundUs(ChipOperation operation) {
    constexpr std::uint32_t kMicrosecondsPerMillisecond = 1000;
    return MicrosecondsFor(kChipTimes, operation) +
           std::uint32_t{kPollLimit} * kPollPauseMs * kMicrosecondsPerMillisecond;
}

void VectorTransmitter::TimeOut(std::string_view message, std::int32_t& resultSink) {
    resultSink = board_.StopGpif();
    resultSink = board_.WritePioPort(kControlPort, kAccessEnd);
    host_.ShowMessageBox(message, messages::kAppCaption);
    // Set only after the user has closed the box.
    state_.abortCode = kAbortTimeout;
}

std::int16_t DecodeReadByte(std::span<const std::uint8_t, 24> words) {
    std::int16_t result = 0;
    constexpr std::size_t kFirst = AVERLIN_ISSP_READ_FIRST_DATA_WORD;
    for (std::size_t k = kFirst; k < kFirst + AVERLIN_ISSP_FIELD_BITS; ++k) {
        result = static_cast<std::int16_t>(result * 2 + (words[2 * k] & 1));
    }
    return result;
}
