#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "board/board_commands.h"
#include "board/board_configuration.h"
#include "board/chip_timing.h"
#include "issp/learned_waits.h"
#include "issp/vector_tables.h"
#include "platform/host.h"

// The 12 GPIF words (24 bytes, little-endian) that one read exchange brings back.
using ReadWords = std::array<std::uint8_t, 24>;

// AbortCode values: no failure, aborted after a time-out, verify mismatch.
inline constexpr std::int32_t kAbortNone = 0;
inline constexpr std::int32_t kAbortTimeout = 1;
inline constexpr std::int32_t kAbortMismatch = 2;

// The data word of the single write that starts each wait-and-poll handshake.
inline constexpr std::int32_t kHandshakeWord = 0;

// The window-wide state the transmitter works on; the main window owns all of it.
struct TransmitterState {
    std::int32_t& abortCode;
    std::int32_t& lastResult;
    ReadWords& readWords;
    const VectorStream<440>& vecZeros;
};

// Clocks vector streams into the target through the board's GPIF, waits for the target, and reads
// single bytes back. Every operation blocks the calling (user-interface) thread. A time-out shows
// its message, stops the GPIF, drives PIO port 0 to 0x08 and sets AbortCode to 1; while AbortCode
// is not 0, sends and polls make no board request at all.
//
// Before the first read of each completion poll the host waits, with the platform's short wait,
// for as long as the board needs: computed for a send from its bits through the send waveform the
// board runs at the fastest IFCLK, for a
// wait-and-poll from the chip's time for the call it follows, and then learned from the board
// (LearnedWaits) for each kind of exchange. Fewer reads find the flag missing and fewer 20 ms
// pauses follow; the requests and their order stay the same, only the number of port-5 reads
// changes.
class VectorTransmitter {
public:
    VectorTransmitter(BoardCommands& board, Host& host, TransmitterState state);

    // The waveforms ConfigureBoard loaded (the described ones until this is called): a send's
    // computed wait follows the send waveform's cycles per bit.
    void FollowWaveforms(const IsspWaveforms& waveforms);

    // PIO port 0 to 0x00, then 100 ms. Does not consult AbortCode.
    void BeginTargetAccess();
    // PIO port 0 to 0x08, then 100 ms. Does not consult AbortCode.
    void EndTargetAccess();

    // Sends the whole stream: GPIF setting, trigger for one word per bit, the first vector (44
    // bytes) alone and the rest in one transfer, then polls for the end of the transfer. With
    // `launch` the target's launch sequence frames the first chunk. Nothing while AbortCode != 0.
    void SendVectors(bool launch, std::span<const std::uint8_t> stream);
    // The ISSP wait-and-poll handshake after the supervisory call `operation`: a single write,
    // then the completion poll. Nothing while AbortCode != 0.
    void WaitAndPoll(ChipOperation operation);
    // Sends the 440 zero bits of VecZeros.
    void ClockZeros();
    // Sends the 11-bit read header (skipped while AbortCode != 0), then always clocks in 12 words
    // and reads them into ReadWords. A bulk read that fails or brings fewer than 24 bytes while
    // AbortCode is 0 is a transmit time-out, so that stale words are never taken for a reply.
    void ReadExchange(std::span<const std::uint8_t, 22> header);

    // Ends the exchange as a handshake whose flag never came ends (its message, the GPIF
    // stopped, port 0 to 0x08, AbortCode 1), for a board that ran the handshake itself.
    void HandshakeFailed();
    // Ends the exchange as a send or read that never finished ends, likewise.
    void TransmitFailed();

    // How long the handshake after `operation` polls before it gives up, in microseconds: the
    // chip's time for the call, then one 20 ms pause for each read that may miss the flag. A
    // board that polls for the host is given the same bound.
    static std::uint32_t HandshakeBoundUs(ChipOperation operation);

    // The first-poll waits learned so far, with how often the first read found the flag.
    const LearnedWaits& Waits() const { return waits_; }
    // The wait a send of `streamBytes` bytes computes before its first poll read, in microseconds:
    // its bits clocked through the send waveform at the fastest IFCLK.
    // Waits().WaitUs(WaitKind::kSend, ...) of it is the learned one.
    std::uint32_t ComputedSendWaitUs(std::size_t streamBytes) const;

private:
    // The completion poll of an exchange of `kind` whose computed wait is `computedUs`: true when
    // the flag was not seen on one of the first 50 reads. The first read comes after the learned
    // wait, and what it found is learned.
    bool PollTimedOut(std::int32_t& readSink, WaitKind kind, std::uint32_t computedUs);
    // The common end of both time-outs; the two command results go to `resultSink`.
    void TimeOut(std::string_view message, std::int32_t& resultSink);

    BoardCommands& board_;
    Host& host_;
    TransmitterState state_;
    std::uint32_t bulkBytesReturned_ = 0;
    std::uint32_t sendCyclesPerBit_;
    LearnedWaits waits_;
};

// The byte a read exchange brought back: bit 0 of the low byte of words 2 (bit 7) to 9 (bit 0).
// Every other word, every high byte and bits 1 to 7 of each low byte are ignored.
std::int16_t DecodeReadByte(std::span<const std::uint8_t, 24> words);
