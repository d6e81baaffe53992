#include "issp/vector_transmitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "board/board_commands.h"
#include "platform/messages.h"
#include "support/case_name.h"
#include "support/recording_host.h"
#include "support/scripted_channel.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = ScriptedChannel::Bytes;
using Message = RecordingHost::Message;

// Lines of the scripted channel's log for the requests a transmitter makes.
const std::string kGpifSetting = "in 02 val=003E idx=0005 len=2";
const std::string kPoll = "in 03 val=0000 idx=0005 len=2";
const std::string kSingleWrite = "in 08 val=0000 idx=0000 len=0";
const std::string kStopGpif = "in 07 val=0000 idx=0000 len=2";
const std::string kPort0To08 = "in 02 val=0008 idx=0000 len=2";
const std::string kTriggerRead = "in 12 val=000C idx=0000 len=2";

std::string TriggerWrite(std::size_t bits) {
    char text[64];
    std::snprintf(text, sizeof text, "in 10 val=%04zX idx=0000 len=2", bits);
    return text;
}
std::string Port0(int value) {
    char text[64];
    std::snprintf(text, sizeof text, "in 02 val=%04X idx=0000 len=2", value);
    return text;
}
std::string BulkOut(std::size_t length) {
    return "bulk out 2 len=" + std::to_string(length);
}

// A stream whose bytes differ from each other, so that a chunk taken from the wrong place shows.
Bytes Pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// Keeps AbortCode as it stood when each message box was shown.
class AbortWatchingHost : public RecordingHost {
public:
    explicit AbortWatchingHost(const std::int32_t& abortCode) : abortCode_(abortCode) {}

    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        abortCodeAtMessage.push_back(abortCode_);
        RecordingHost::ShowMessageBox(text, caption);
    }

    std::vector<std::int32_t> abortCodeAtMessage;

private:
    const std::int32_t& abortCode_;
};

class VectorTransmitterTest : public testing::Test {
protected:
    void SetUp() override {
        channel.Allow(ScriptedChannel::Open().Name("Ezusb-0")).Times(1);
        board.OpenBoard();
        channel.ClearCalls();
    }

    // Everything a send or a wait-and-poll issues except the completion poll, which each test
    // scripts itself.
    void AllowBoardCommands() {
        channel.Allow(ScriptedChannel::In(0x02).Index(0));  // PIO port 0
        channel.Allow(ScriptedChannel::In(0x02).Index(5).Value(0x3E));
        channel.Allow(ScriptedChannel::In(0x10));
        channel.Allow(ScriptedChannel::In(0x12).Value(12).Index(0));
        channel.Allow(ScriptedChannel::In(0x08).Value(0).Index(0).Length(0));
        channel.Allow(ScriptedChannel::In(0x07));
        channel.Allow(ScriptedChannel::BulkOut(2));
    }
    void AllowDoneAtOnce() {
        channel.Allow(ScriptedChannel::In(0x03).Index(5)).ReplyAlways({0x80, 0x00});
    }

    std::vector<std::string> Log() const { return channel.Log(); }

    ScriptedChannel channel;
    std::int32_t abortCode = kAbortNone;
    std::int32_t lastResult = -7;
    AbortWatchingHost host{abortCode};
    BoardCommands board{channel, host};
    ReadWords readWords{};
    VectorStream<440> zeros{};
    VectorTransmitter transmitter{board, host, {abortCode, lastResult, readWords, zeros}};
};

// ---- completion poll ------------------------------------------------------------------------

enum class PollSite { kSendVectors, kWaitAndPoll };

struct PollCase {
    const char* name;
    int busyReads;       // reads answered without the flag before the flagged one
    bool flagComes;      // whether a flagged answer follows them
    Bytes busyAnswer;    // the answer of a read without the flag
    Bytes doneAnswer{};  // the answer that carries the flag
    int expectedReads;
    int expectedPauses;
    bool timesOut;
};

const PollCase kPollCases[] = {
    {.name = "FlagOnFirstRead",
     .busyReads = 0,
     .flagComes = true,
     .busyAnswer = {0x00, 0x00},
     .doneAnswer = {0x80, 0x00},
     .expectedReads = 1,
     .expectedPauses = 0,
     .timesOut = false},
    {.name = "FlagOnSecondRead",
     .busyReads = 1,
     .flagComes = true,
     .busyAnswer = {0x00, 0x00},
     .doneAnswer = {0x80, 0x00},
     .expectedReads = 2,
     .expectedPauses = 1,
     .timesOut = false},
    {.name = "FlagOnFiftiethRead",
     .busyReads = 49,
     .flagComes = true,
     .busyAnswer = {0x00, 0x00},
     .doneAnswer = {0x80, 0x00},
     .expectedReads = 50,
     .expectedPauses = 49,
     .timesOut = false},
    {.name = "FlagOnFiftyFirstRead",
     .busyReads = 50,
     .flagComes = true,
     .busyAnswer = {0x00, 0x00},
     .doneAnswer = {0x80, 0x00},
     .expectedReads = 51,
     .expectedPauses = 50,
     .timesOut = true},
    {.name = "FlagNever",
     .busyReads = 51,
     .flagComes = false,
     .busyAnswer = {0x00, 0x00},
     .expectedReads = 51,
     .expectedPauses = 51,
     .timesOut = true},
    // Only bit 7 of the low byte counts: the other bits of a busy answer do not end the poll.
    {.name = "BusyAnswerWithEveryOtherBitSet",
     .busyReads = 51,
     .flagComes = false,
     .busyAnswer = {0x7F, 0xFF},
     .expectedReads = 51,
     .expectedPauses = 51,
     .timesOut = true},
    {.name = "FlagAmongOtherBits",
     .busyReads = 3,
     .flagComes = true,
     .busyAnswer = {0x7F, 0x80},
     .doneAnswer = {0xFF, 0x00},
     .expectedReads = 4,
     .expectedPauses = 3,
     .timesOut = false},
};

void PrintTo(const PollCase& c, std::ostream* os) {
    *os << c.name;
}

class PollTest : public VectorTransmitterTest,
                 public testing::WithParamInterface<std::tuple<PollCase, PollSite>> {};

TEST_P(PollTest, ReadsPausesAndTimeOutFollowTheCounter) {
    const auto& [c, site] = GetParam();
    AllowBoardCommands();
    auto& poll = channel.Allow(ScriptedChannel::In(0x03).Index(5));
    if (c.busyReads > 0) {
        poll.Reply(c.busyAnswer, c.busyReads);
    }
    if (c.flagComes) {
        poll.Reply(c.doneAnswer);
    }
    const Bytes stream = Pattern(22);

    if (site == PollSite::kSendVectors) {
        transmitter.SendVectors(false, stream);
    } else {
        transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    }

    const std::vector<std::string> log = Log();
    const auto reads = std::count(log.begin(), log.end(), kPoll);
    EXPECT_EQ(reads, c.expectedReads);
    EXPECT_EQ(poll.Uses(), c.expectedReads);
    EXPECT_EQ(host.pauseCount, c.expectedPauses);
    EXPECT_EQ(host.pausedMilliseconds, 20LL * c.expectedPauses);

    std::vector<std::string> tail(log.end() - (c.timesOut ? 3 : 1), log.end());
    if (c.timesOut) {
        EXPECT_THAT(tail, ElementsAre(kPoll, kStopGpif, kPort0To08));
        const auto text = site == PollSite::kSendVectors ? messages::kTransmitTimeout
                                                         : messages::kWaitAndPollTimeout;
        EXPECT_THAT(host.messages,
                    ElementsAre(Message{std::string(text), std::string(messages::kAppCaption)}));
        EXPECT_EQ(abortCode, kAbortTimeout);
        // Set only once the user has closed the box.
        EXPECT_THAT(host.abortCodeAtMessage, ElementsAre(kAbortNone));
    } else {
        EXPECT_THAT(tail, ElementsAre(kPoll));
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(abortCode, kAbortNone);
    }
}

std::string PollCaseName(const testing::TestParamInfo<PollTest::ParamType>& info) {
    const auto& [c, site] = info.param;
    return std::string(c.name) + (site == PollSite::kSendVectors ? "_Send" : "_WaitAndPoll");
}

INSTANTIATE_TEST_SUITE_P(Poll, PollTest,
                         testing::Combine(testing::ValuesIn(kPollCases),
                                          testing::Values(PollSite::kSendVectors,
                                                          PollSite::kWaitAndPoll)),
                         PollCaseName);

TEST_F(VectorTransmitterTest, WaitAndPollKeepsEveryResultInLastResult) {
    AllowBoardCommands();
    channel.Allow(ScriptedChannel::In(0x03).Index(5)).Reply({0x01, 0x00}).Reply({0x81, 0x00});
    transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    EXPECT_THAT(Log(), ElementsAre(kSingleWrite, kPoll, kPoll));
    EXPECT_EQ(lastResult, 0x81);  // the last value read from port 5
}

TEST_F(VectorTransmitterTest, WaitAndPollTimeOutLeavesThePortWriteResult) {
    AllowBoardCommands();
    channel.Allow(ScriptedChannel::In(0x03).Index(5)).Reply({0x05, 0x00}, 51);
    transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    EXPECT_EQ(lastResult, 0);  // StopGpif's answer, then WritePioPort's 0
    EXPECT_EQ(abortCode, kAbortTimeout);
}

TEST_F(VectorTransmitterTest, SendVectorsStoresNothingInLastResult) {
    AllowBoardCommands();
    channel.Allow(ScriptedChannel::In(0x03).Index(5)).ReplyAlways({0x85, 0x00});
    const Bytes stream = Pattern(44);
    transmitter.SendVectors(true, stream);
    transmitter.ClockZeros();
    EXPECT_EQ(lastResult, -7);
}

// ---- chunking and the launch sequence --------------------------------------------------------

struct ChunkCase {
    std::size_t length;
    std::vector<std::size_t> chunks;
};

class ChunkTest : public VectorTransmitterTest, public testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkTest, FirstVectorAloneThenTheRestInOneTransfer) {
    const ChunkCase& c = GetParam();
    AllowBoardCommands();
    AllowDoneAtOnce();
    const Bytes stream = Pattern(c.length);

    transmitter.SendVectors(false, stream);

    std::vector<std::string> expected = {kGpifSetting, TriggerWrite(c.length / 2)};
    for (std::size_t chunk : c.chunks) {
        expected.push_back(BulkOut(chunk));
    }
    expected.push_back(kPoll);
    EXPECT_THAT(Log(), ElementsAreArray(expected));

    Bytes sent;
    for (const auto& call : channel.Calls()) {
        if (call.kind == ScriptedChannel::Kind::kBulkWrite) {
            sent.insert(sent.end(), call.sent.begin(), call.sent.end());
        }
    }
    EXPECT_EQ(sent, stream);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.pauseCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChunkTest,
                         testing::Values(ChunkCase{22, {22}}, ChunkCase{44, {44}},
                                         ChunkCase{528, {44, 484}}, ChunkCase{880, {44, 836}}),
                         [](const auto& c) { return "Length" + NumberName(c.param.length); });

struct LaunchCase {
    std::size_t length;
    std::vector<std::string> expected;
};

class LaunchTest : public VectorTransmitterTest, public testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchTest, PortLevelsFrameTheFirstChunk) {
    const LaunchCase& c = GetParam();
    AllowBoardCommands();
    AllowDoneAtOnce();
    const Bytes stream = Pattern(c.length);
    transmitter.SendVectors(true, stream);
    EXPECT_THAT(Log(), ElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LaunchTest,
    testing::Values(LaunchCase{704,
                               {Port0(0x04), Port0(0x06), kGpifSetting, TriggerWrite(352),
                                BulkOut(44), Port0(0x00), BulkOut(660), kPoll}},
                    LaunchCase{44,
                               {Port0(0x04), Port0(0x06), kGpifSetting, TriggerWrite(22),
                                BulkOut(44), Port0(0x00), kPoll}},
                    LaunchCase{22,
                               {Port0(0x04), Port0(0x06), kGpifSetting, TriggerWrite(11),
                                BulkOut(22), Port0(0x00), kPoll}}),
    [](const auto& c) { return "Length" + NumberName(c.param.length); });

TEST_F(VectorTransmitterTest, ClockZerosSendsTheZeroTable) {
    AllowBoardCommands();
    AllowDoneAtOnce();
    std::fill(zeros.begin(), zeros.end(), std::uint8_t{0});
    zeros[879] = 1;  // marks the table's last byte, so that a shorter stream shows
    transmitter.ClockZeros();
    EXPECT_THAT(Log(),
                ElementsAre(kGpifSetting, TriggerWrite(440), BulkOut(44), BulkOut(836), kPoll));
    EXPECT_EQ(channel.Calls()[3].sent.back(), 1);
}

TEST_F(VectorTransmitterTest, TargetAccessWritesPort0AndPausesWhateverTheAbortCode) {
    AllowBoardCommands();
    for (std::int32_t code : {kAbortNone, kAbortTimeout, kAbortMismatch}) {
        channel.ClearCalls();
        host.pauseCount = 0;
        host.pausedMilliseconds = 0;
        abortCode = code;
        lastResult = -7;
        transmitter.BeginTargetAccess();
        EXPECT_EQ(lastResult, 0);
        transmitter.EndTargetAccess();
        EXPECT_THAT(Log(), ElementsAre(Port0(0x00), Port0(0x08))) << code;
        EXPECT_EQ(host.pauseCount, 2);
        EXPECT_EQ(host.pausedMilliseconds, 200);
        EXPECT_EQ(abortCode, code);
        EXPECT_EQ(lastResult, 0);
    }
}

// ---- AbortCode on entry ----------------------------------------------------------------------

class AbortedTest : public VectorTransmitterTest,
                    public testing::WithParamInterface<std::int32_t> {};

TEST_P(AbortedTest, SendsAndPollsMakeNoRequest) {
    // No rule is allowed: any request would fail the test.
    abortCode = GetParam();
    const Bytes stream = Pattern(704);
    transmitter.SendVectors(true, stream);
    transmitter.SendVectors(false, stream);
    transmitter.ClockZeros();
    transmitter.WaitAndPoll(ChipOperation::kWriteBlock);
    EXPECT_TRUE(channel.Calls().empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.pauseCount, 0);
    EXPECT_EQ(abortCode, GetParam());
    EXPECT_EQ(lastResult, -7);
}

TEST_P(AbortedTest, ReadExchangeSkipsOnlyTheHeader) {
    abortCode = GetParam();
    channel.Allow(ScriptedChannel::In(0x12).Value(12).Index(0)).Times(1);
    const Bytes reply = Pattern(24);
    channel.Allow(ScriptedChannel::BulkIn(3).Length(24)).Reply(reply);
    const Bytes header = Pattern(22);
    transmitter.ReadExchange(std::span<const std::uint8_t, 22>(header.data(), 22));
    EXPECT_THAT(Log(), ElementsAre(kTriggerRead, "bulk in 3 len=24"));
    EXPECT_THAT(readWords, ElementsAreArray(reply));
    EXPECT_EQ(lastResult, 1);  // the bulk read's success flag
    EXPECT_EQ(abortCode, GetParam());
    EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, AbortedTest, testing::Values(kAbortTimeout, kAbortMismatch),
                         [](const auto& code) {
                             return code.param == kAbortTimeout ? "Timeout" : "Mismatch";
                         });

// ---- read exchange ---------------------------------------------------------------------------

TEST_F(VectorTransmitterTest, ReadExchangeSendsTheHeaderThenReadsTwelveWords) {
    AllowBoardCommands();
    AllowDoneAtOnce();
    const Bytes reply = Pattern(24);
    channel.Allow(ScriptedChannel::BulkIn(3).Length(24)).Reply(reply);
    const Bytes header = Pattern(22);
    transmitter.ReadExchange(std::span<const std::uint8_t, 22>(header.data(), 22));
    EXPECT_THAT(Log(), ElementsAre(kGpifSetting, TriggerWrite(11), BulkOut(22), kPoll, kTriggerRead,
                                   "bulk in 3 len=24"));
    EXPECT_EQ(channel.Calls()[2].sent, header);
    EXPECT_EQ(channel.Calls()[5].buffer, readWords.data());
    EXPECT_THAT(readWords, ElementsAreArray(reply));
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(abortCode, kAbortNone);
}

struct IncompleteReadCase {
    const char* name;
    bool fails;
    std::size_t replyBytes;
};

class IncompleteReadTest : public VectorTransmitterTest,
                           public testing::WithParamInterface<IncompleteReadCase> {};

TEST_P(IncompleteReadTest, IsATransmitTimeOutWhenNothingHadFailed) {
    const IncompleteReadCase& c = GetParam();
    AllowBoardCommands();
    AllowDoneAtOnce();
    auto& read = channel.Allow(ScriptedChannel::BulkIn(3).Length(24));
    read.Reply(Pattern(c.replyBytes));
    if (c.fails) {
        read.FailNth(1);
    }
    readWords.fill(0xEE);
    const Bytes header = Pattern(22);
    transmitter.ReadExchange(std::span<const std::uint8_t, 22>(header.data(), 22));

    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(log.end() - 2, log.end()),
                ElementsAre(kStopGpif, kPort0To08));
    EXPECT_THAT(host.messages, ElementsAre(Message{std::string(messages::kTransmitTimeout),
                                                   std::string(messages::kAppCaption)}));
    EXPECT_EQ(abortCode, kAbortTimeout);
    EXPECT_THAT(host.abortCodeAtMessage, ElementsAre(kAbortNone));
    EXPECT_EQ(lastResult, c.fails ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, IncompleteReadTest,
                         testing::Values(IncompleteReadCase{"Failed", true, 24},
                                         IncompleteReadCase{"Empty", false, 0},
                                         IncompleteReadCase{"OneByteShort", false, 23}),
                         [](const auto& param) { return std::string(param.param.name); });

class IncompleteReadAbortedTest
    : public VectorTransmitterTest,
      public testing::WithParamInterface<std::tuple<IncompleteReadCase, std::int32_t>> {};

TEST_P(IncompleteReadAbortedTest, ChangesNothing) {
    const auto& [c, code] = GetParam();
    abortCode = code;
    channel.Allow(ScriptedChannel::In(0x12).Value(12).Index(0)).Times(1);
    auto& read = channel.Allow(ScriptedChannel::BulkIn(3).Length(24)).Times(1);
    read.Reply(Pattern(c.replyBytes));
    if (c.fails) {
        read.FailNth(1);
    }
    const Bytes header = Pattern(22);
    transmitter.ReadExchange(std::span<const std::uint8_t, 22>(header.data(), 22));
    EXPECT_THAT(Log(), ElementsAre(kTriggerRead, testing::StartsWith("bulk in 3 len=24")));
    EXPECT_EQ(abortCode, code);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.pauseCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, IncompleteReadAbortedTest,
                         testing::Combine(testing::Values(IncompleteReadCase{"Failed", true, 24},
                                                          IncompleteReadCase{"Empty", false, 0},
                                                          IncompleteReadCase{"OneByteShort", false,
                                                                             23}),
                                          testing::Values(kAbortTimeout, kAbortMismatch)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_Code" +
                                    std::to_string(std::get<1>(param.param));
                         });

// ---- decoding --------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::array<std::uint8_t, 24> words;
    std::int16_t expected;
};

// Low bytes of words 2..9 carry the byte, most significant bit first.
constexpr std::array<std::uint8_t, 24> Words(std::array<std::uint8_t, 8> bits,
                                             std::uint8_t other = 0, std::uint8_t high = 0) {
    std::array<std::uint8_t, 24> words{};
    for (std::size_t k = 0; k < 12; ++k) {
        words[2 * k] = (k >= 2 && k <= 9) ? bits[k - 2] : other;
        words[2 * k + 1] = high;
    }
    return words;
}

const DecodeCase kDecodeCases[] = {
    {"A5", Words({1, 0, 1, 0, 0, 1, 0, 1}), 0xA5},
    {"Zero", Words({0, 0, 0, 0, 0, 0, 0, 0}), 0x00},
    {"AllOnes", Words({1, 1, 1, 1, 1, 1, 1, 1}), 0xFF},
    {"OnlyBitZeroOfEachLowByteCounts", Words({0x03, 0xFE, 0x03, 0xFE, 0xFE, 0x03, 0xFE, 0x03}),
     0xA5},
    {"OuterWordsAndHighBytesIgnored", Words({1, 0, 1, 0, 0, 1, 0, 1}, 0xFF, 0xFF), 0xA5},
    {"LastBitIsWordNine", Words({0, 0, 0, 0, 0, 0, 0, 1}, 0x01, 0x01), 0x01},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, TakesBitZeroOfWordsTwoToNine) {
    EXPECT_EQ(DecodeReadByte(GetParam().words), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Words, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
