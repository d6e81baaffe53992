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
#include "support/case_name.h"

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
    const auto tables = [](int offset) {
        return [=](BoardCommands& b) { return b.LoadFastTables(offset, kPattern); };
    };
    const auto program = [](int block) {
        return [=](BoardCommands& b) { return b.FastProgramBlock(block); };
    };
    const auto readBlock = [](int block) {
        return [=](BoardCommands& b) { return b.FastReadBlock(block); };
    };
    return {
        {.what = "ModeAtStartUp",
         .command = mode(2, 2, 1, 1, 1, 1, 1),
         .direction = kIn,
         .request = 0,
         .value = 0x8955,
         .index = 0,
         .length = 2,
         .result = -30379,
         .message = kSetOperatingModeFailed},
        {.what = "ModeBit13StaysClear",
         .command = mode(3, 7, 3, 3, 3, 3, 3),
         .direction = kIn,
         .request = 0,
         .value = 0xDFFF,
         .index = 0,
         .length = 2,
         .result = -8193,
         .message = kSetOperatingModeFailed},
        {.what = "ModeFieldsCutToTheirBits",
         .command = mode(6, 9, 5, 4, 7, 0x102, 0xFF),
         .direction = kIn,
         .request = 0,
         .value = 0x853B,
         .index = 0,
         .length = 2,
         .result = -31429,
         .message = kSetOperatingModeFailed},
        {.what = "ModePositiveWord",
         .command = mode(1, 0, 0, 0, 0, 0, 0),
         .direction = kIn,
         .request = 0,
         .value = 0x4000,
         .index = 0,
         .length = 2,
         .result = 0x4000,
         .message = kSetOperatingModeFailed},
        {.what = "LoadSlot1",
         .command = load(1),
         .direction = kOut,
         .request = 5,
         .value = 0,
         .index = 1,
         .length = 32,
         .result = 0,
         .message = kLoadWaveformFailed},
        {.what = "LoadSlot3",
         .command = load(3),
         .direction = kOut,
         .request = 5,
         .value = 0,
         .index = 3,
         .length = 32,
         .result = 0,
         .message = kLoadWaveformFailed},
        {.what = "LoadSlot4IsSlot0",
         .command = load(4),
         .direction = kOut,
         .request = 5,
         .value = 0,
         .index = 0,
         .length = 32,
         .result = 0,
         .message = kLoadWaveformFailed},
        {.what = "LoadSlot0x107IsSlot3",
         .command = load(0x107),
         .direction = kOut,
         .request = 5,
         .value = 0,
         .index = 3,
         .length = 32,
         .result = 0,
         .message = kLoadWaveformFailed},
        {.what = "WritePort0",
         .command = write(0, 0x08),
         .direction = kIn,
         .request = 2,
         .value = 0x08,
         .index = 0,
         .length = 2,
         .result = 0,
         .message = kWritePioPortFailed},
        {.what = "WritePort8IsPort0",
         .command = write(8, 0x0C),
         .direction = kIn,
         .request = 2,
         .value = 0x0C,
         .index = 0,
         .length = 2,
         .result = 0,
         .message = kWritePioPortFailed},
        {.what = "WriteValueCutTo8Bits",
         .command = write(0x0F, 0x1FF),
         .direction = kIn,
         .request = 2,
         .value = 0xFF,
         .index = 7,
         .length = 2,
         .result = 0,
         .message = kWritePioPortFailed},
        // On the wire the same request as AdrCtlSend below; only the result and message differ.
        {.what = "WritePort5",
         .command = write(5, 0x3E),
         .direction = kIn,
         .request = 2,
         .value = 0x3E,
         .index = 5,
         .length = 2,
         .result = 0,
         .message = kWritePioPortFailed},
        {.what = "ReadPort5",
         .command = read(5),
         .direction = kIn,
         .request = 3,
         .value = 0,
         .index = 5,
         .length = 2,
         .result = kAnswerValue,
         .message = kReadPioPortFailed},
        {.what = "ReadPort8IsPort0",
         .command = read(8),
         .direction = kIn,
         .request = 3,
         .value = 0,
         .index = 0,
         .length = 2,
         .result = kAnswerValue,
         .message = kReadPioPortFailed},
        {.what = "ReadPort13IsPort5",
         .command = read(13),
         .direction = kIn,
         .request = 3,
         .value = 0,
         .index = 5,
         .length = 2,
         .result = kAnswerValue,
         .message = kReadPioPortFailed},
        {.what = "AdrCtlSend",
         .command = adrCtl(0, 0x3E),
         .direction = kIn,
         .request = 2,
         .value = 0x3E,
         .index = 5,
         .length = 2,
         .result = kAnswerValue,
         .message = kSetGpifAdrCtlFailed},
        {.what = "AdrCtlSelector1",
         .command = adrCtl(1, 0x21),
         .direction = kIn,
         .request = 2,
         .value = 0x21,
         .index = 0x15,
         .length = 2,
         .result = kAnswerValue,
         .message = kSetGpifAdrCtlFailed},
        {.what = "AdrCtlSettingLow16",
         .command = adrCtl(0, 0x12345),
         .direction = kIn,
         .request = 2,
         .value = 0x2345,
         .index = 5,
         .length = 2,
         .result = kAnswerValue,
         .message = kSetGpifAdrCtlFailed},
        {.what = "AdrCtlIndexLow16",
         .command = adrCtl(0x1000, 0),
         .direction = kIn,
         .request = 2,
         .value = 0,
         .index = 5,
         .length = 2,
         .result = kAnswerValue,
         .message = kSetGpifAdrCtlFailed},
        {.what = "AdrCtlNegativeSelector",
         .command = adrCtl(-1, 0),
         .direction = kIn,
         .request = 2,
         .value = 0,
         .index = 0xFFF5,
         .length = 2,
         .result = kAnswerValue,
         .message = kSetGpifAdrCtlFailed},
        {.what = "AdrCtlHugeSelector",
         .command = adrCtl(INT_MAX, 0),
         .direction = kIn,
         .request = 2,
         .value = 0,
         .index = 0xFFF5,
         .length = 2,
         .result = kAnswerValue,
         .message = kSetGpifAdrCtlFailed},
        {.what = "Stop",
         .command = stop,
         .direction = kIn,
         .request = 7,
         .value = 0,
         .index = 0,
         .length = 2,
         .result = kAnswerValue,
         .message = kStopGpifFailed},
        {.what = "TriggerWrite",
         .command = trigger(0, 440),
         .direction = kIn,
         .request = 0x10,
         .value = 440,
         .index = 0,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerRead",
         .command = trigger(2, 12),
         .direction = kIn,
         .request = 0x12,
         .value = 12,
         .index = 0,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerKind4IsKind0",
         .command = trigger(4, 11),
         .direction = kIn,
         .request = 0x10,
         .value = 11,
         .index = 0,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerKind7IsKind3",
         .command = trigger(7, 11),
         .direction = kIn,
         .request = 0x13,
         .value = 11,
         .index = 0,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerCountOver16Bits",
         .command = trigger(2, 0x10000 + 12),
         .direction = kIn,
         .request = 0x12,
         .value = 12,
         .index = 1,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerCountMinusOne",
         .command = trigger(0, -1),
         .direction = kIn,
         .request = 0x10,
         .value = 0xFFFF,
         .index = 0xFFFF,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerCountMinus65537",
         .command = trigger(0, -65537),
         .direction = kIn,
         .request = 0x10,
         .value = 0xFFFF,
         .index = 0xFFFE,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerCountHighest",
         .command = trigger(1, INT_MAX),
         .direction = kIn,
         .request = 0x11,
         .value = 0xFFFF,
         .index = 0x7FFF,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "TriggerCountLowest",
         .command = trigger(3, INT_MIN),
         .direction = kIn,
         .request = 0x13,
         .value = 0,
         .index = 0x8000,
         .length = 2,
         .result = kAnswerValue,
         .message = kTriggerGpifFailed},
        {.what = "SingleWrite",
         .command = single(0, 0),
         .direction = kIn,
         .request = 8,
         .value = 0,
         .index = 0,
         .length = 0,
         .result = 0,
         .message = kSingleWriteFailed,
         .caption = kSingleWriteCaption},
        {.what = "SingleWriteAddress0x20Is0",
         .command = single(0x20, 0x5A),
         .direction = kIn,
         .request = 8,
         .value = 0x5A,
         .index = 0,
         .length = 0,
         .result = 0,
         .message = kSingleWriteFailed,
         .caption = kSingleWriteCaption},
        // The fast mode's: a block request answers its status, byte 0 of the answer.
        {.what = "FastTables",
         .command = tables(0x40),
         .direction = kOut,
         .request = 0x41,
         .value = 0,
         .index = 0x40,
         .length = 32,
         .result = 0,
         .message = kFastRequestFailed},
        {.what = "FastProgramBlock",
         .command = program(0xFF),
         .direction = kIn,
         .request = 0x42,
         .value = 0xFF,
         .index = 0,
         .length = 2,
         .result = kAnswer[0],
         .message = kFastRequestFailed},
        {.what = "FastReadBlock",
         .command = readBlock(0x3A),
         .direction = kIn,
         .request = 0x43,
         .value = 0x3A,
         .index = 0,
         .length = 2,
         .result = kAnswer[0],
         .message = kFastRequestFailed},
        {.what = "SingleWriteFieldsCut",
         .command = single(0x3F, 0x1ABCD),
         .direction = kIn,
         .request = 8,
         .value = 0xABCD,
         .index = 0x1F,
         .length = 0,
         .result = 0,
         .message = kSingleWriteFailed,
         .caption = kSingleWriteCaption},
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

// A firmware without the fast mode stalls FAST_INFO or answers 0: never the fatal path.
TEST(BoardCommandsTest, FastModeVersionIsZeroForARefusalOrAShortAnswer) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> answer;  // empty: refused
        std::int32_t version;
    };
    const Case cases[] = {
        {"version 1", {0x01, 0x00}, 1},
        {"version 0", {0x00, 0x00}, 0},
        {"a later version", {0x07, 0x00}, 7},
        {"refused", {}, 0},
        {"short", {0x01}, 0},
    };
    for (const Case& c : cases) {
        OpenedBoard fixture;
        auto& rule = fixture.channel.Allow(ScriptedChannel::In(0x40).Value(0).Index(0).Length(2));
        if (c.answer.empty()) {
            rule.FailNth(1);
        } else {
            rule.Reply(ScriptedChannel::Bytes(c.answer));
        }
        EXPECT_EQ(fixture.board.FastModeVersion(), c.version) << c.what;
        EXPECT_TRUE(fixture.host.messages.empty()) << c.what;
        EXPECT_EQ(fixture.host.endCount, 0) << c.what;
        EXPECT_EQ(fixture.channel.Calls().size(), 1u) << c.what;
    }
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

INSTANTIATE_TEST_SUITE_P(Handles, OpenBoardTest, testing::Values(-1, -2, INT_MIN, 0, 1, INT_MAX),
                         [](const auto& handle) { return "Handle" + NumberName(handle.param); });

TEST(BoardCommandsTest, CloseBoardClosesTheHandleAndKeepsIt) {
    OpenedBoard fixture;
    fixture.channel.Allow(ScriptedChannel::Close()).Times(1);
    fixture.board.CloseBoard();
    EXPECT_THAT(fixture.channel.Log(), ElementsAre("close 7"));
    EXPECT_EQ(fixture.board.BoardHandle(), OpenedBoard::kHandle);
}

}  // namespace
