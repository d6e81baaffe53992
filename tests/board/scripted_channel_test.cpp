#include "support/scripted_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using testing::ElementsAre;
using Bytes = ScriptedChannel::Bytes;

struct Transfer {
    std::int32_t result = 0;
    std::uint32_t bytesReturned = 0;
    std::array<std::uint8_t, 4> buffer{0xEE, 0xEE, 0xEE, 0xEE};
};

Transfer ReadPort(ScriptedChannel& channel, std::int32_t port) {
    Transfer t;
    t.result = channel.VendorRequest(1, kDirectionBoardToHost, 0, 3, 0, port, t.buffer.data(), 2,
                                     t.bytesReturned);
    return t;
}

TEST(ScriptedChannelTest, UnknownCallFailsTheTestAndGetsNoSuccess) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::In(2));
    Transfer t;
    EXPECT_NONFATAL_FAILURE(t = ReadPort(channel, 5), "unexpected call #1: in 03");
    EXPECT_EQ(t.result, 0);
    EXPECT_THAT(t.buffer, ElementsAre(0xEE, 0xEE, 0xEE, 0xEE));
    std::uint32_t returned = 0;
    EXPECT_NONFATAL_FAILURE(channel.BulkWrite(1, 2, t.buffer.data(), 4, returned),
                            "unexpected call #2: bulk out 2");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(channel.OpenDevice("Ezusb-0"), kInvalidDeviceHandle),
                            "unexpected call #3: open");
}

TEST(ScriptedChannelTest, MatchersCompareTheMaskedFieldsAndRecipientZero) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::In(2).Index(5).Value(0x3E));
    std::array<std::uint8_t, 2> buffer{};
    std::uint32_t returned = 0;
    // Request 0x102, value 0x1003E and index 0x30005 reach the board as 02, 003E, 0005.
    EXPECT_NE(
        channel.VendorRequest(1, 0x101, 0, 0x102, 0x1003E, 0x30005, buffer.data(), 2, returned), 0);
    EXPECT_NONFATAL_FAILURE(channel.VendorRequest(1, 1, 0, 2, 0x3E, 6, buffer.data(), 2, returned),
                            "idx=0006");
    EXPECT_NONFATAL_FAILURE(channel.VendorRequest(1, 1, 1, 2, 0x3E, 5, buffer.data(), 2, returned),
                            "rcpt=01");
    EXPECT_NONFATAL_FAILURE(channel.VendorRequest(1, 0, 0, 2, 0x3E, 5, buffer.data(), 2, returned),
                            "out 02");
}

TEST(ScriptedChannelTest, QueuedRepliesThenTheStandingAnswer) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::In(3).Index(5)).Reply({0x00, 0x00}, 2).ReplyAlways({0x80, 0x00});
    std::vector<std::uint8_t> lows;
    for (int poll = 0; poll < 4; ++poll) {
        const Transfer t = ReadPort(channel, 5);
        EXPECT_NE(t.result, 0);
        EXPECT_EQ(t.bytesReturned, 2u);
        EXPECT_EQ(t.buffer[2], 0xEE);  // nothing past the length is written
        lows.push_back(t.buffer[0]);
    }
    EXPECT_THAT(lows, ElementsAre(0x00, 0x00, 0x80, 0x80));
    EXPECT_THAT(channel.Calls().back().received, ElementsAre(0x80, 0x00));
}

TEST(ScriptedChannelTest, RunningPastTheScriptIsUnexpected) {
    ScriptedChannel channel;
    ScriptedChannel::Rule& rule = channel.Allow(ScriptedChannel::BulkIn(3)).Reply(Bytes(24, 1));
    std::array<std::uint8_t, 24> words{};
    std::uint32_t returned = 0;
    EXPECT_NE(channel.BulkRead(1, 3, words.data(), 24, returned), 0);
    EXPECT_EQ(returned, 24u);
    EXPECT_EQ(rule.RepliesLeft(), 0u);
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(channel.BulkRead(1, 3, words.data(), 24, returned), 0),
                            "unexpected call #2: bulk in 3 len=24");
}

TEST(ScriptedChannelTest, ShortAndLongRepliesAndUnscriptedZeros) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::In(3)).Reply({0x12}).Reply({1, 2, 3, 4, 5});
    channel.Allow(ScriptedChannel::In(0));
    Transfer shortAnswer = ReadPort(channel, 0);
    EXPECT_EQ(shortAnswer.bytesReturned, 1u);
    EXPECT_THAT(shortAnswer.buffer, ElementsAre(0x12, 0xEE, 0xEE, 0xEE));
    Transfer cut = ReadPort(channel, 0);
    EXPECT_EQ(cut.bytesReturned, 2u);
    EXPECT_THAT(cut.buffer, ElementsAre(1, 2, 0xEE, 0xEE));
    Transfer zeros;
    zeros.result =
        channel.VendorRequest(1, 1, 0, 0, 0x8955, 0, zeros.buffer.data(), 2, zeros.bytesReturned);
    EXPECT_NE(zeros.result, 0);
    EXPECT_THAT(zeros.buffer, ElementsAre(0, 0, 0xEE, 0xEE));
}

TEST(ScriptedChannelTest, FailKnobsRefuseTheNamedCallsOnly) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::In(3)).ReplyAlways({0x80, 0x00}).FailNth(2).FailFrom(5);
    channel.FailCall(4);
    std::vector<std::int32_t> results;
    for (int call = 0; call < 6; ++call) {
        const Transfer t = ReadPort(channel, 5);
        results.push_back(t.result);
        if (t.result == 0) {
            EXPECT_EQ(t.bytesReturned, 0u);
            EXPECT_THAT(t.buffer, ElementsAre(0xEE, 0xEE, 0xEE, 0xEE));
        }
    }
    EXPECT_THAT(results, ElementsAre(1, 0, 1, 0, 0, 0));
    EXPECT_EQ(channel.Log()[1], "in 03 val=0000 idx=0005 len=2 fail");
}

TEST(ScriptedChannelTest, FailCallsFromAndTimes) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::Open().Name("Ezusb-0")).Handle(7).Times(1);
    channel.Allow(ScriptedChannel::Out(5).Length(32));
    channel.FailCallsFrom(3);
    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), 7);
    EXPECT_NONFATAL_FAILURE(channel.OpenDevice("Ezusb-0"), "unexpected call #2: open Ezusb-0");
    std::array<std::uint8_t, 32> waveform{};
    waveform[26] = 0x09;
    std::uint32_t returned = 0;
    EXPECT_EQ(channel.VendorRequest(7, 0, 0, 5, 0, 3, waveform.data(), 32, returned), 0);
    EXPECT_EQ(channel.Calls()[2].sent.size(), 32u);
    EXPECT_EQ(channel.Calls()[2].sent[26], 0x09);
}

TEST(ScriptedChannelTest, RequestNumbersSkipOtherCallsAndSurviveClearCalls) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::Open());
    channel.Allow(ScriptedChannel::In(3));
    channel.Allow(ScriptedChannel::BulkOut(2));
    channel.FailRequest(2);
    channel.FailCall(5);
    channel.OpenDevice("Ezusb-0");
    channel.ClearCalls();
    std::vector<std::int32_t> results;
    std::uint32_t returned = 0;
    const std::array<std::uint8_t, 2> bits{1, 0};
    results.push_back(ReadPort(channel, 5).result);                        // call 2, request 1
    results.push_back(channel.BulkWrite(1, 2, bits.data(), 2, returned));  // call 3
    results.push_back(ReadPort(channel, 5).result);                        // call 4, request 2
    results.push_back(channel.BulkWrite(1, 2, bits.data(), 2, returned));  // call 5
    results.push_back(ReadPort(channel, 5).result);                        // call 6, request 3
    EXPECT_THAT(results, ElementsAre(1, 1, 0, 0, 1));
    EXPECT_EQ(channel.Calls().front().number, 2);
}

TEST(ScriptedChannelTest, RecordsEveryField) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::Open()).Handle(3);
    channel.Allow(ScriptedChannel::BulkOut(2));
    channel.Allow(ScriptedChannel::In(8));
    channel.Allow(ScriptedChannel::Close());
    const DeviceHandle handle = channel.OpenDevice("Ezusb-0");
    const std::array<std::uint8_t, 3> bits{1, 0, 1};
    std::uint32_t returned = 0;
    EXPECT_NE(channel.BulkWrite(handle, 2, bits.data(), 3, returned), 0);
    EXPECT_EQ(returned, 3u);
    std::array<std::uint8_t, 2> response{0x55, 0xAA};
    EXPECT_NE(channel.VendorRequest(handle, 1, 0, 8, 0x12345, 0x21, response.data(), 0, returned),
              0);
    EXPECT_THAT(response, ElementsAre(0x55, 0xAA));  // no data stage: buffer untouched
    channel.CloseDevice(handle);

    const ScriptedChannel::Call& single = channel.Calls()[2];
    EXPECT_EQ(single.handle, 3);
    EXPECT_EQ(single.value, 0x12345);
    EXPECT_EQ(single.Setup().wValue, 0x2345);
    EXPECT_EQ(single.Setup().wIndex, 0x21);
    EXPECT_EQ(single.Setup().bmRequestType, 0xC0);
    EXPECT_EQ(single.buffer, response.data());
    EXPECT_TRUE(single.received.empty());
    EXPECT_THAT(channel.Calls()[1].sent, ElementsAre(1, 0, 1));
    EXPECT_THAT(channel.Log(), ElementsAre("open Ezusb-0", "bulk out 2 len=3",
                                           "in 08 val=2345 idx=0021 len=0", "close 3"));
    EXPECT_EQ(channel.Requests().size(), 1u);
}

}  // namespace
