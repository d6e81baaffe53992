// The short wait before the first read of a completion poll: how long, where in the order of the
// requests, and that it leaves the reads, the pauses and every time-out as they were.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/board_commands.h"
#include "board/chip_timing.h"
#include "board/issp_clock.h"
#include "issp/vector_transmitter.h"
#include "support/recording_host.h"
#include "support/scripted_channel.h"

namespace {

using testing::ElementsAre;
using Bytes = ScriptedChannel::Bytes;

const std::string kPoll = "in 03 val=0000 idx=0005 len=2";

// Puts the host's pauses and waits into the channel's order of requests.
class OrderingHost : public RecordingHost {
public:
    explicit OrderingHost(const ScriptedChannel& channel) : channel_(channel) {}

    void Pause(int milliseconds) override {
        Note("pause " + std::to_string(milliseconds));
        RecordingHost::Pause(milliseconds);
    }
    void WaitMicroseconds(int microseconds) override {
        Note("wait " + std::to_string(microseconds));
        RecordingHost::WaitMicroseconds(microseconds);
    }

    // The channel's log with the host's pauses and waits in their places.
    std::vector<std::string> Merged() const {
        std::vector<std::string> out;
        const std::vector<std::string> log = channel_.Log();
        std::size_t next = 0;
        for (std::size_t i = 0; i <= log.size(); ++i) {
            for (; next < notes_.size() && notes_[next].first == i; ++next) {
                out.push_back(notes_[next].second);
            }
            if (i < log.size()) {
                out.push_back(log[i]);
            }
        }
        return out;
    }

private:
    void Note(std::string text) { notes_.emplace_back(channel_.Log().size(), std::move(text)); }

    const ScriptedChannel& channel_;
    std::vector<std::pair<std::size_t, std::string>> notes_;
};

class FirstPollWaitTest : public testing::Test {
protected:
    void SetUp() override {
        channel.Allow(ScriptedChannel::Open().Name("Ezusb-0")).Times(1);
        board.OpenBoard();
        channel.ClearCalls();
        channel.Allow(ScriptedChannel::In(0x02));
        channel.Allow(ScriptedChannel::In(0x10));
        channel.Allow(ScriptedChannel::In(0x12).Value(12).Index(0));
        channel.Allow(ScriptedChannel::In(0x08).Value(0).Index(0).Length(0));
        channel.Allow(ScriptedChannel::In(0x07));
        channel.Allow(ScriptedChannel::BulkOut(2));
        channel.Allow(ScriptedChannel::BulkIn(3).Length(24)).ReplyAlways(Bytes(24, 0));
    }

    // Port 5 answers without the flag `busyReads` times, then with it (never, for a negative).
    void PollAnswers(int busyReads) {
        auto& poll = channel.Allow(ScriptedChannel::In(0x03).Index(5));
        if (busyReads != 0) {
            poll.Reply({0x00, 0x00}, busyReads < 0 ? 51 : busyReads);
        }
        if (busyReads >= 0) {
            poll.Reply({0x80, 0x00});
        }
    }

    ScriptedChannel channel;
    std::int32_t abortCode = kAbortNone;
    std::int32_t lastResult = 0;
    OrderingHost host{channel};
    BoardCommands board{channel, host};
    ReadWords readWords{};
    VectorStream<440> zeros{};
    VectorTransmitter transmitter{board, host, {abortCode, lastResult, readWords, zeros}};
};

// A send waits for its bits at 383 IFCLK cycles each (slot 1's timed states and its two
// decisions) at 48 MHz, rounded up to the microsecond, after its last bulk write; with the send
// waveform of another rate loaded, at that waveform's cycles (96 at 500 kHz, 16 at 3,000 kHz).
struct SendCase {
    const char* name;
    std::size_t bytes;
    bool launch;
    int expectedUs;
    std::uint32_t khz = 0;  // 0: the described waveforms
};

const SendCase kSendCases[] = {
    {"ReadHeader11Bits", 22, false, 88},      // 87.8 us
    {"Vector22Bits", 44, false, 176},         // 175.5 us
    {"Table264Bits", 528, false, 2107},       // 2106.5 us
    {"LaunchTable352Bits", 704, true, 2809},  // 2808.7 us
    {"Zeros440Bits", 880, false, 3511},       // 3510.8 us
    {"Vector22BitsAt500kHz", 44, false, 44, 500},
    {"Zeros440BitsAt500kHz", 880, false, 880, 500},
    {"Header11BitsAt3000kHz", 22, false, 4, 3000},  // 3.7 us
};

class SendWaitTest : public FirstPollWaitTest, public testing::WithParamInterface<SendCase> {};

TEST_P(SendWaitTest, WaitsForTheBitsAfterTheLastBulkWrite) {
    const SendCase& c = GetParam();
    if (c.khz != 0) {
        const std::optional<IsspWaveforms> waveforms = IsspWaveformsForKhz(c.khz);
        ASSERT_TRUE(waveforms.has_value());
        transmitter.FollowWaveforms(*waveforms);
    }
    PollAnswers(0);
    transmitter.SendVectors(c.launch, Bytes(c.bytes, 0));
    const std::vector<std::string> merged = host.Merged();
    ASSERT_GE(merged.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(merged.end() - 3, merged.end()),
                ElementsAre(testing::StartsWith("bulk out 2"),
                            "wait " + std::to_string(c.expectedUs), kPoll));
    EXPECT_EQ(host.waitCount, 1);
    EXPECT_EQ(host.pauseCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Sends, SendWaitTest, testing::ValuesIn(kSendCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A handshake waits for the chip's time for the call it follows, the same table the clocked
// virtual board keeps the chip busy by.
struct HandshakeCase {
    const char* name;
    ChipOperation operation;
    std::uint32_t ChipTimes::*time;
};

const HandshakeCase kHandshakeCases[] = {
    {"Calibrate", ChipOperation::kCalibrate, &ChipTimes::calibrateUs},
    {"TableRead", ChipOperation::kTableRead, &ChipTimes::tableReadUs},
    {"EraseAll", ChipOperation::kEraseAll, &ChipTimes::eraseAllUs},
    {"WriteBlock", ChipOperation::kWriteBlock, &ChipTimes::writeBlockUs},
    {"ReadBlock", ChipOperation::kReadBlock, &ChipTimes::readBlockUs},
};

class HandshakeWaitTest : public FirstPollWaitTest,
                          public testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeWaitTest, WaitsForTheChipAfterTheSingleWrite) {
    const HandshakeCase& c = GetParam();
    PollAnswers(0);
    transmitter.WaitAndPoll(c.operation);
    EXPECT_THAT(host.Merged(), ElementsAre("in 08 val=0000 idx=0000 len=0",
                                           "wait " + std::to_string(kChipTimes.*c.time), kPoll));
}

INSTANTIATE_TEST_SUITE_P(Handshakes, HandshakeWaitTest, testing::ValuesIn(kHandshakeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The wait comes once, before the first read; later reads follow their pauses as before, and a
// poll that never sees the flag still makes 51 reads and 51 pauses before its time-out.
struct PollCase {
    const char* name;
    int busyReads;  // negative: the flag never comes
    int reads;
    bool timesOut;
};

const PollCase kPollCases[] = {
    {"FlagOnFirstRead", 0, 1, false},      {"FlagOnThirdRead", 2, 3, false},
    {"FlagOnFiftiethRead", 49, 50, false}, {"FlagOnFiftyFirstRead", 50, 51, true},
    {"FlagNever", -1, 51, true},
};

class PollWaitTest : public FirstPollWaitTest,
                     public testing::WithParamInterface<std::tuple<PollCase, bool>> {};

TEST_P(PollWaitTest, OneWaitAndThePausesOfBefore) {
    const auto& [c, handshake] = GetParam();
    PollAnswers(c.busyReads);
    if (handshake) {
        transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    } else {
        transmitter.SendVectors(false, Bytes(44, 0));
    }
    const std::vector<std::string> merged = host.Merged();
    const auto firstRead = std::find(merged.begin(), merged.end(), kPoll);
    ASSERT_NE(firstRead, merged.end());
    EXPECT_THAT(*std::prev(firstRead), testing::StartsWith("wait "));
    EXPECT_EQ(host.waitCount, 1);
    EXPECT_EQ(std::count(merged.begin(), merged.end(), kPoll), c.reads);
    // Every read without the flag is followed by its pause, and nothing else between reads.
    const int pauses = c.busyReads < 0 ? 51 : c.busyReads;
    EXPECT_EQ(host.pauseCount, pauses);
    EXPECT_EQ(std::count(merged.begin(), merged.end(), "pause 20"), pauses);
    EXPECT_EQ(abortCode, c.timesOut ? kAbortTimeout : kAbortNone);
    EXPECT_EQ(host.messages.size(), c.timesOut ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Polls, PollWaitTest,
                         testing::Combine(testing::ValuesIn(kPollCases), testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "_WaitAndPoll" : "_Send");
                         });

TEST_F(FirstPollWaitTest, NoWaitWhileAborted) {
    for (const std::int32_t code : {kAbortTimeout, kAbortMismatch}) {
        abortCode = code;
        transmitter.SendVectors(true, Bytes(704, 0));
        transmitter.ClockZeros();
        transmitter.WaitAndPoll(ChipOperation::kEraseAll);
        transmitter.ReadExchange(std::span<const std::uint8_t, 22>(zeros.data(), 22));
    }
    EXPECT_EQ(host.waitCount, 0);
    EXPECT_EQ(host.pauseCount, 0);
}

}  // namespace

// The waits learn from what each poll's first read found: a miss doubles the next wait of that
// kind of exchange and of no other, a time-out teaches nothing, and what the transmitter learned
// is what it reports.
struct LearningCase {
    const char* name;
    int firstBusyReads;   // the first poll's reads without the flag; negative: it times out
    bool handshake;       // the first poll is a write-block handshake's, else a send's
    int nextSendUs;       // the wait of the 44-byte send that follows
    int nextHandshakeUs;  // ... and of the write-block handshake after it
};

const LearningCase kLearningCases[] = {
    {"SendHit", 0, false, 176, 10000},         {"SendMissed", 1, false, 352, 10000},
    {"SendMissedTwice", 2, false, 352, 10000}, {"SendTimedOut", -1, false, 176, 10000},
    {"HandshakeMissed", 1, true, 176, 20000},  {"HandshakeTimedOut", -1, true, 176, 10000},
};

class LearningWaitTest : public FirstPollWaitTest,
                         public testing::WithParamInterface<LearningCase> {};

TEST_P(LearningWaitTest, AMissLengthensTheNextWaitOfItsKind) {
    const LearningCase& c = GetParam();
    auto& poll = channel.Allow(ScriptedChannel::In(0x03).Index(5));
    if (c.firstBusyReads != 0) {
        poll.Reply({0x00, 0x00}, c.firstBusyReads < 0 ? 51 : c.firstBusyReads);
    }
    poll.ReplyAlways({0x80, 0x00});
    if (c.handshake) {
        transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    } else {
        transmitter.SendVectors(false, Bytes(44, 0));
    }
    abortCode = kAbortNone;  // a time-out's abort ends with its command
    const std::vector<std::string> before = host.Merged();
    transmitter.SendVectors(false, Bytes(44, 0));
    transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    const std::vector<std::string> merged = host.Merged();
    std::vector<std::string> waits;
    for (auto line = merged.begin() + static_cast<long>(before.size()); line != merged.end();
         ++line) {
        if (line->starts_with("wait ")) {
            waits.push_back(*line);
        }
    }
    EXPECT_THAT(waits, ElementsAre("wait " + std::to_string(c.nextSendUs),
                                   "wait " + std::to_string(c.nextHandshakeUs)));
    const LearnedWaits& learned = transmitter.Waits();
    const WaitKind first = c.handshake ? WaitKind::kWriteBlock : WaitKind::kSend;
    const bool taught = c.firstBusyReads >= 0;
    EXPECT_EQ(learned.FirstReadMisses(first), taught && c.firstBusyReads > 0 ? 1u : 0u);
    EXPECT_EQ(learned.FirstReadHits(WaitKind::kSend),
              !c.handshake && c.firstBusyReads == 0 ? 2u : 1u);
    EXPECT_EQ(transmitter.ComputedSendWaitUs(44), 176u);
}

INSTANTIATE_TEST_SUITE_P(Learning, LearningWaitTest, testing::ValuesIn(kLearningCases),
                         [](const auto& row) { return std::string(row.param.name); });
