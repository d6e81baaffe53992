#include "board/board_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "opened_board.h"
#include "platform/messages.h"

namespace {

using testing::ElementsAre;
using Kind = ScriptedChannel::Kind;

constexpr int kIn = kDirectionBoardToHost;
constexpr int kOut = kDirectionHostToBoard;

// What the board answers every IN request with in the wire table: 0x9234 as a signed 16-bit
// number is -28108, so a command that passes the answer on is told apart from one that does not.
constexpr std::array<std::uint8_t, 2> kAnswer = {0x34, 0x92};
constexpr std::int32_t kAnswerValue = -28108;

constexpr std::array<std::uint8_t, 32> kPattern = {
    0x01, 0x0F, 0xC0, 0xAE, 0x3F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
    0xCC, 0xDD, 0xEE, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};

struct WireCase {
    std::string what;
    std::function<std::int32_t(BoardCommands&)> command;
    int direction;
    int request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint32_t length;
    std::int32_t result;
    std::string_view message;
    std::string_view caption = messages::kBoardCaption;
};

std::vector<WireCase> WireCases() {
    using namespace messages;
    const auto mode = [](int f1, int f2, int f3, int f4, int f5, int f6, int f7) {
        return [=](BoardCommands& b) { return b.SetOperatingMode(f1, f2, f3, f4, f5, f6, f7); };
    };
    const auto load = [](int slot) {
        return [=](BoardCommands& b) { return b.LoadWaveform(slot, kPattern); };
    };
    const auto write = [](int port, int value) {
        return [=](BoardCommands& b) { return b.WritePioPort(port, value); };
    };
    const auto read = [](int port) {
        return [=](BoardCommands& b) { return b.ReadPioPort(port); };
    };
    const auto adrCtl = [](int selector, int setting) {
        return [=](BoardCommands& b) { return b.SetGpifAdrCtl(selector, setting); };
    };
    const auto trigger = [](int kind, std::int32_t count) {
        return [=](BoardCommands& b) { return b.TriggerGpif(kind, count); };
    };
    const auto single = [](int address, int data) {
        return [=](BoardCommands& b) { return b.SingleWrite(address, data); };
    };
    const auto stop = [](BoardCommands& b) { return b.StopGpif(); };
    return {
        {"ModeAtStartUp", mode(2, 2, 1, 1, 1, 1, 1), kIn, 0, 0x8955, 0, 2, -30379,
         kSetOperatingModeFailed},
        {"ModeBit13StaysClear", mode(3, 7, 3, 3, 3, 3, 3), kIn, 0, 0xDFFF, 0, 2, -8193,
         kSetOperatingModeFailed},
        {"ModeFieldsCutToTheirBits", mode(6, 9, 5, 4, 7, 0x102, 0xFF), kIn, 0, 0x853B, 0, 2, -31429,
         kSetOperatingModeFailed},
        {"ModePositiveWord", mode(1, 0, 0, 0, 0, 0, 0), kIn, 0, 0x4000, 0, 2, 0x4000,
         kSetOperatingModeFailed},
        {"LoadSlot1", load(1), kOut, 5, 0, 1, 32, 0, kLoadWaveformFailed},
        {"LoadSlot3", load(3), kOut, 5, 0, 3, 32, 0, kLoadWaveformFailed},
        {"LoadSlot4IsSlot0", load(4), kOut, 5, 0, 0, 32, 0, kLoadWaveformFailed},
        {"LoadSlot0x107IsSlot3", load(0x107), kOut, 5, 0, 3, 32, 0, kLoadWaveformFailed},
        {"WritePort0", write(0, 0x08), kIn, 2, 0x08, 0, 2, 0, kWritePioPortFailed},
        {"WritePort8IsPort0", write(8, 0x0C), kIn, 2, 0x0C, 0, 2, 0, kWritePioPortFailed},
        {"WriteValueCutTo8Bits", write(0x0F, 0x1FF), kIn, 2, 0xFF, 7, 2, 0, kWritePioPortFailed},
        // On the wire the same request as AdrCtlSend below; only the result and message differ.
        {"WritePort5", write(5, 0x3E), kIn, 2, 0x3E, 5, 2, 0, kWritePioPortFailed},
        {"ReadPort5", read(5), kIn, 3, 0, 5, 2, kAnswerValue, kReadPioPortFailed},
        {"ReadPort8IsPort0", read(8), kIn, 3, 0, 0, 2, kAnswerValue, kReadPioPortFailed},
        {"ReadPort13IsPort5", read(13), kIn, 3, 0, 5, 2, kAnswerValue, kReadPioPortFailed},
        {"AdrCtlSend", adrCtl(0, 0x3E), kIn, 2, 0x3E, 5, 2, kAnswerValue, kSetGpifAdrCtlFailed},
        {"AdrCtlSelector1", adrCtl(1, 0x21), kIn, 2, 0x21, 0x15, 2, kAnswerValue,
         kSetGpifAdrCtlFailed},
        {"AdrCtlSettingLow16", adrCtl(0, 0x12345), kIn, 2, 0x2345, 5, 2, kAnswerValue,
         kSetGpifAdrCtlFailed},
        {"AdrCtlIndexLow16", adrCtl(0x1000, 0), kIn, 2, 0, 5, 2, kAnswerValue,
         kSetGpifAdrCtlFailed},
        {"AdrCtlNegativeSelector", adrCtl(-1, 0), kIn, 2, 0, 0xFFF5, 2, kAnswerValue,
         kSetGpifAdrCtlFailed},
        {"AdrCtlHugeSelector", adrCtl(INT_MAX, 0), kIn, 2, 0, 0xFFF5, 2, kAnswerValue,
         kSetGpifAdrCtlFailed},
        {"Stop", stop, kIn, 7, 0, 0, 2, kAnswerValue, kStopGpifFailed},
        {"TriggerWrite", trigger(0, 440), kIn, 0x10, 440, 0, 2, kAnswerValue, kTriggerGpifFailed},
        {"TriggerRead", trigger(2, 12), kIn, 0x12, 12, 0, 2, kAnswerValue, kTriggerGpifFailed},
        {"TriggerKind4IsKind0", trigger(4, 11), kIn, 0x10, 11, 0, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"TriggerKind7IsKind3", trigger(7, 11), kIn, 0x13, 11, 0, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"TriggerCountOver16Bits", trigger(2, 0x10000 + 12), kIn, 0x12, 12, 1, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"TriggerCountMinusOne", trigger(0, -1), kIn, 0x10, 0xFFFF, 0xFFFF, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"TriggerCountMinus65537", trigger(0, -65537), kIn, 0x10, 0xFFFF, 0xFFFE, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"TriggerCountHighest", trigger(1, INT_MAX), kIn, 0x11, 0xFFFF, 0x7FFF, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"TriggerCountLowest", trigger(3, INT_MIN), kIn, 0x13, 0, 0x8000, 2, kAnswerValue,
         kTriggerGpifFailed},
        {"SingleWrite", single(0, 0), kIn, 8, 0, 0, 0, 0, kSingleWriteFailed, kSingleWriteCaption},
        {"SingleWriteAddress0x20Is0", single(0x20, 0x5A), kIn, 8, 0x5A, 0, 0, 0, kSingleWriteFailed,
         kSingleWriteCaption},
        {"SingleWriteFieldsCut", single(0x3F, 0x1ABCD), kIn, 8, 0xABCD, 0x1F, 0, 0,
         kSingleWriteFailed, kSingleWriteCaption},
    };
}

ScriptedChannel::Match RequestOf(const WireCase& c) {
    auto match =
        c.direction == kIn ? ScriptedChannel::In(c.request) : ScriptedChannel::Out(c.request);
    return match.Value(c.value).Index(c.index).Length(c.length);
}

class BoardCommandWireTest : public testing::TestWithParam<WireCase> {};

TEST_P(BoardCommandWireTest, SendsOneRequestAndReturnsItsResult) {
    const WireCase& c = GetParam();
    OpenedBoard fixture;
    fixture.channel.Allow(RequestOf(c)).Reply({kAnswer[0], kAnswer[1]});
    std::int32_t result = 12345;
    EXPECT_NO_THROW(result = c.command(fixture.board));
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(fixture.channel.Calls().size(), 1u);
    const ScriptedChannel::Call& call = fixture.channel.Calls()[0];
    EXPECT_EQ(call.kind, Kind::kVendorRequest);
    EXPECT_EQ(call.handle, OpenedBoard::kHandle);
    EXPECT_EQ(call.direction, c.direction);
    EXPECT_EQ(call.recipient, 0);
    EXPECT_EQ(call.Setup().bRequest, c.request);
    EXPECT_EQ(call.Setup().wValue, c.value);
    EXPECT_EQ(call.Setup().wIndex, c.index);
    EXPECT_EQ(call.length, c.length);
    if (c.direction == kOut) {
        EXPECT_THAT(call.sent, testing::ElementsAreArray(kPattern));
    } else if (c.length != 0) {
        EXPECT_EQ(call.buffer, fixture.board.ResponseBuffer().data());
    }
    EXPECT_TRUE(fixture.host.messages.empty());
    EXPECT_EQ(fixture.host.endCount, 0);
}

class BoardCommandFatalTest : public testing::TestWithParam<WireCase> {};

TEST_P(BoardCommandFatalTest, RefusedRequestShowsItsMessageClosesOnceAndEnds) {
    const WireCase& c = GetParam();
    OpenedBoard fixture;
    fixture.channel.Allow(RequestOf(c)).FailNth(1);
    fixture.channel.Allow(ScriptedChannel::Close()).Times(1);
    EXPECT_THROW(c.command(fixture.board), ProgramEnded);
    EXPECT_THAT(fixture.host.messages, ElementsAre(RecordingHost::Message{std::string(c.message),
                                                                          std::string(c.caption)}));
    EXPECT_THAT(fixture.host.callsAtMessage, ElementsAre(1u));  // after the request, before close
    EXPECT_EQ(fixture.host.endCount, 1);
    EXPECT_EQ(fixture.host.endStatus, kExitBoardFailure);
    ASSERT_EQ(fixture.channel.Calls().size(), 2u);
    EXPECT_EQ(fixture.channel.Calls()[0].result, 0);
    EXPECT_EQ(fixture.channel.Calls()[1].kind, Kind::kClose);
    EXPECT_EQ(fixture.channel.Calls()[1].handle, OpenedBoard::kHandle);
    EXPECT_EQ(fixture.board.BoardHandle(), OpenedBoard::kHandle);
}

const auto kCaseName = [](const testing::TestParamInfo<WireCase>& info) { return info.param.what; };
INSTANTIATE_TEST_SUITE_P(Commands, BoardCommandWireTest, testing::ValuesIn(WireCases()), kCaseName);
INSTANTIATE_TEST_SUITE_P(Commands, BoardCommandFatalTest, testing::ValuesIn(WireCases()),
                         kCaseName);

struct AnswerCase {
    std::array<std::uint8_t, 2> answer;
    std::int32_t value;
};

TEST(BoardCommandsTest, ReadPioPortGivesTheSignedLittleEndianAnswer) {
    const AnswerCase cases[] = {
        {{0x80, 0x00}, 128},    {{0x00, 0x80}, -32768}, {{0xFF, 0xFF}, -1},
        {{0x34, 0x12}, 0x1234}, {{0xFF, 0x7F}, 32767},  {{0x00, 0x00}, 0},
    };
    for (const AnswerCase& c : cases) {
        OpenedBoard fixture;
        fixture.channel.Allow(ScriptedChannel::In(3).Index(5)).Reply({c.answer[0], c.answer[1]});
        EXPECT_EQ(fixture.board.ReadPioPort(5), c.value)
            << int{c.answer[0]} << " " << int{c.answer[1]};
        EXPECT_EQ(fixture.board.ResponseBuffer(), c.answer);
    }
}

TEST(BoardCommandsTest, WritePioPortClearsTheAnswerWhateverTheBoardSaid) {
    const std::array<std::uint8_t, 2> answers[] = {{0x12, 0x34}, {0xFF, 0xFF}, {0x80, 0x00}};
    for (const auto& answer : answers) {
        OpenedBoard fixture;
        fixture.channel.Allow(ScriptedChannel::In(3)).Reply({0xAB, 0xCD});
        fixture.channel.Allow(ScriptedChannel::In(2)).Reply({answer[0], answer[1]});
        fixture.board.ReadPioPort(5);
        EXPECT_EQ(fixture.board.WritePioPort(0, 0x08), 0);
        EXPECT_THAT(fixture.board.ResponseBuffer(), ElementsAre(0, 0));
        EXPECT_THAT(fixture.channel.Calls()[1].received, ElementsAre(answer[0], answer[1]));
    }
}

TEST(BoardCommandsTest, ShortAnswerKeepsTheByteItDoesNotCover) {
    OpenedBoard fixture;
    fixture.channel.Allow(ScriptedChannel::In(3)).Reply({0x11, 0x22}).Reply({0x80});
    EXPECT_EQ(fixture.board.ReadPioPort(5), 0x2211);
    EXPECT_EQ(fixture.board.ReadPioPort(5), 0x2280);
}

TEST(BoardCommandsTest, SingleWritePassesTheAnswerBufferAndLeavesItAlone) {
    OpenedBoard fixture;
    fixture.channel.Allow(ScriptedChannel::In(3)).Reply({0xAB, 0xCD});
    fixture.channel.Allow(ScriptedChannel::In(8).Length(0));
    fixture.board.ReadPioPort(5);
    EXPECT_EQ(fixture.board.SingleWrite(0, 0), 0);
    EXPECT_EQ(fixture.channel.Calls()[1].buffer, fixture.board.ResponseBuffer().data());
    EXPECT_THAT(fixture.board.ResponseBuffer(), ElementsAre(0xAB, 0xCD));
}

TEST(BoardCommandsTest, StartsClosedWithAZeroAnswer) {
    ScriptedChannel channel;
    RecordingHost host;
    const BoardCommands board(channel, host);
    EXPECT_EQ(board.BoardHandle(), kInvalidDeviceHandle);
    EXPECT_THAT(board.ResponseBuffer(), ElementsAre(0, 0));
    EXPECT_TRUE(channel.Calls().empty());
}

class OpenBoardTest : public testing::TestWithParam<DeviceHandle> {};

TEST_P(OpenBoardTest, NegativeHandleShowsNotFoundAndEndsWithoutClosing) {
    ScriptedChannel channel;
    RecordingHost host;
    BoardCommands board(channel, host);
    channel.Allow(ScriptedChannel::Open().Name("Ezusb-0")).Handle(GetParam()).Times(1);
    const bool found = GetParam() >= 0;
    if (found) {
        EXPECT_NO_THROW(board.OpenBoard());
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(host.endCount, 0);
    } else {
        EXPECT_THROW(board.OpenBoard(), ProgramEnded);
        EXPECT_THAT(host.messages,
                    ElementsAre(RecordingHost::Message{std::string(messages::kBoardNotFound),
                                                       std::string(messages::kAppCaption)}));
        EXPECT_EQ(host.endCount, 1);
        EXPECT_EQ(host.endStatus, kExitBoardFailure);
    }
    EXPECT_THAT(channel.Log(), ElementsAre("open Ezusb-0"));  // nothing closed
    EXPECT_EQ(board.BoardHandle(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Handles, OpenBoardTest, testing::Values(-1, -2, INT_MIN, 0, 1, INT_MAX));

TEST(BoardCommandsTest, CloseBoardClosesTheHandleAndKeepsIt) {
    OpenedBoard fixture;
    fixture.channel.Allow(ScriptedChannel::Close()).Times(1);
    fixture.board.CloseBoard();
    EXPECT_THAT(fixture.channel.Log(), ElementsAre("close 7"));
    EXPECT_EQ(fixture.board.BoardHandle(), OpenedBoard::kHandle);
}

}  // namespace
