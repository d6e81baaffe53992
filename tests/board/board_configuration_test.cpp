#include "board/board_configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opened_board.h"
#include "platform/messages.h"
#include "support/case_name.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Bytes = ScriptedChannel::Bytes;

// The three GPIF waveforms as the board must receive them, one row per group, S0..S7.
const Bytes kSlot1 = {
    0x01, 0x0F, 0xC0, 0xAE, 0x3F, 0x00, 0x00, 0x00,  // LENGTH/BRANCH
    0x01, 0x02, 0x02, 0x02, 0x05, 0x00, 0x00, 0x00,  // OPCODE
    0x3E, 0x3E, 0x3F, 0x3E, 0x3E, 0x00, 0x00, 0x00,  // OUTPUT
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // LOGIC FUNCTION
};
const Bytes kSlot3 = {
    0x06, 0x05, 0x18, 0x06, 0x05, 0x1E, 0x06, 0x00,  // LENGTH/BRANCH
    0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,  // OPCODE
    0x3E, 0x3F, 0x3F, 0x3E, 0x3F, 0x3F, 0x3E, 0x00,  // OUTPUT
    0x00, 0x00, 0x09, 0x00, 0x00, 0x09, 0x00, 0x00,  // LOGIC FUNCTION
};
const Bytes kSlot0 = {
    0xC0, 0xBE, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00,  // LENGTH/BRANCH
    0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // OPCODE
    0x3E, 0x3F, 0x3F, 0x3E, 0x3E, 0x3E, 0x3E, 0x00,  // OUTPUT
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // LOGIC FUNCTION
};

struct Step {
    int direction;
    int request;
    std::uint16_t value;
    std::uint16_t index;
    Bytes dataStage{};  // sent to the board; empty for the 2-byte answers
    std::string_view message;
    std::int32_t result;  // with every answer 34 12
};

const std::vector<Step>& StartUpRequests() {
    using namespace messages;
    static const std::vector<Step> steps = {
        {.direction = kDirectionBoardToHost,
         .request = 0x00,
         .value = 0x8955,
         .index = 0,
         .message = kSetOperatingModeFailed,
         .result = -30379},
        {.direction = kDirectionBoardToHost,
         .request = 0x02,
         .value = 0x0C,
         .index = 0,
         .message = kWritePioPortFailed,
         .result = 0},
        {.direction = kDirectionBoardToHost,
         .request = 0x02,
         .value = 0x0F,
         .index = 0,
         .message = kWritePioPortFailed,
         .result = 0},
        {.direction = kDirectionBoardToHost,
         .request = 0x02,
         .value = 0x08,
         .index = 0,
         .message = kWritePioPortFailed,
         .result = 0},
        {.direction = kDirectionBoardToHost,
         .request = 0x02,
         .value = 0x00,
         .index = 5,
         .message = kSetGpifAdrCtlFailed,
         .result = 0x1234},
        {.direction = kDirectionHostToBoard,
         .request = 0x05,
         .value = 0,
         .index = 1,
         .dataStage = kSlot1,
         .message = kLoadWaveformFailed,
         .result = 0},
        {.direction = kDirectionHostToBoard,
         .request = 0x05,
         .value = 0,
         .index = 3,
         .dataStage = kSlot3,
         .message = kLoadWaveformFailed,
         .result = 0},
        {.direction = kDirectionHostToBoard,
         .request = 0x05,
         .value = 0,
         .index = 0,
         .dataStage = kSlot0,
         .message = kLoadWaveformFailed,
         .result = 0},
    };
    return steps;
}

// A board that accepts the start-up requests and answers each IN request with 0x1234.
struct StartUpBoard : OpenedBoard {
    StartUpBoard() {
        channel.Allow(ScriptedChannel::In(0x00).Length(2)).ReplyAlways({0x34, 0x12});
        channel.Allow(ScriptedChannel::In(0x02).Length(2)).ReplyAlways({0x34, 0x12});
        channel.Allow(ScriptedChannel::Out(0x05).Length(32));
        channel.Allow(ScriptedChannel::Close()).Times(1);
        waveformBuffer.fill(0xAA);  // what a partial rewrite would leave behind
    }

    void ExpectRequests(std::size_t count) const {
        const std::vector<ScriptedChannel::Call> requests = channel.Requests();
        ASSERT_EQ(requests.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const Step& step = StartUpRequests()[i];
            const ScriptedChannel::Call& call = requests[i];
            SCOPED_TRACE("request " + std::to_string(i + 1));
            EXPECT_EQ(call.handle, kHandle);
            EXPECT_EQ(call.direction, step.direction);
            EXPECT_EQ(call.recipient, 0);
            EXPECT_EQ(call.Setup().bRequest, step.request);
            EXPECT_EQ(call.Setup().wValue, step.value);
            EXPECT_EQ(call.Setup().wIndex, step.index);
            EXPECT_EQ(call.length, step.dataStage.empty() ? 2u : 32u);
            EXPECT_EQ(call.sent, step.dataStage);
        }
    }

    WaveformDescriptor waveformBuffer{};
    std::int32_t lastResult = 99;
};

TEST(ConfigureBoardTest, SendsTheEightRequestsInOrder) {
    StartUpBoard fixture;
    EXPECT_NO_THROW(ConfigureBoard(fixture.board, fixture.waveformBuffer, fixture.lastResult));
    fixture.ExpectRequests(8);
    EXPECT_EQ(fixture.channel.Calls().size(), 8u);  // nothing but the requests, no close
    EXPECT_TRUE(fixture.host.messages.empty());
    EXPECT_EQ(fixture.lastResult, 0);
    EXPECT_THAT(fixture.waveformBuffer, ElementsAreArray(kSlot0));
}

TEST(ConfigureBoardTest, WaveformDataStagesBeginAsTheBoardExpects) {
    StartUpBoard fixture;
    ConfigureBoard(fixture.board, fixture.waveformBuffer, fixture.lastResult);
    const std::vector<ScriptedChannel::Call> requests = fixture.channel.Requests();
    ASSERT_EQ(requests.size(), 8u);
    const Bytes& slot1 = requests[5].sent;
    const Bytes& slot3 = requests[6].sent;
    const Bytes& slot0 = requests[7].sent;
    ASSERT_EQ(slot1.size(), 32u);
    ASSERT_EQ(slot3.size(), 32u);
    ASSERT_EQ(slot0.size(), 32u);
    EXPECT_THAT(Bytes(slot1.begin(), slot1.begin() + 8),
                ElementsAre(0x01, 0x0F, 0xC0, 0xAE, 0x3F, 0x00, 0x00, 0x00));
    EXPECT_THAT(Bytes(slot0.begin(), slot0.begin() + 8),
                ElementsAre(0xC0, 0xBE, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00));
    EXPECT_EQ(slot3[26], 0x09);
}

// Waveforms of another rate go to slots 1 and 0 in their places, the single write's stays.
TEST(ConfigureBoardTest, LoadsTheGivenSendAndReadWaveforms) {
    StartUpBoard fixture;
    IsspWaveforms waveforms = DescribedIsspWaveforms();
    waveforms.send[2] = 0x20;
    waveforms.read[1] = 0x21;
    ConfigureBoard(fixture.board, fixture.waveformBuffer, fixture.lastResult, waveforms);
    const std::vector<ScriptedChannel::Call> requests = fixture.channel.Requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_THAT(requests[5].sent, ElementsAreArray(waveforms.send));
    EXPECT_THAT(requests[6].sent, ElementsAreArray(kSlot3));
    EXPECT_THAT(requests[7].sent, ElementsAreArray(waveforms.read));
    EXPECT_EQ(requests[7].Setup().wIndex, 0);
}

class ConfigureBoardRefusalTest : public testing::TestWithParam<int> {};

// The board refuses request n: its message, one close, the end, and nothing after it.
TEST_P(ConfigureBoardRefusalTest, EndsAtTheRefusedRequest) {
    const int refused = GetParam();
    StartUpBoard fixture;
    fixture.channel.FailRequest(refused);
    EXPECT_THROW(ConfigureBoard(fixture.board, fixture.waveformBuffer, fixture.lastResult),
                 ProgramEnded);
    const Step& step = StartUpRequests()[static_cast<std::size_t>(refused - 1)];
    EXPECT_THAT(fixture.host.messages,
                ElementsAre(RecordingHost::Message{std::string(step.message),
                                                   std::string(messages::kBoardCaption)}));
    EXPECT_EQ(fixture.host.endCount, 1);
    EXPECT_EQ(fixture.host.endStatus, kExitBoardFailure);
    fixture.ExpectRequests(static_cast<std::size_t>(refused));
    const std::vector<ScriptedChannel::Call>& calls = fixture.channel.Calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(refused) + 1);
    EXPECT_EQ(calls[calls.size() - 2].result, 0);
    EXPECT_EQ(calls.back().kind, ScriptedChannel::Kind::kClose);
    EXPECT_EQ(calls.back().handle, OpenedBoard::kHandle);
    // Every step before the refused one stored its result.
    const std::int32_t before =
        refused == 1 ? 99 : StartUpRequests()[static_cast<std::size_t>(refused - 2)].result;
    EXPECT_EQ(fixture.lastResult, before);
}

INSTANTIATE_TEST_SUITE_P(EachRequest, ConfigureBoardRefusalTest, testing::Range(1, 9),
                         [](const auto& refused) { return "Request" + NumberName(refused.param); });

TEST(ConfigureBoardTest, RefusedSecondPioWriteLoadsNoWaveform) {
    StartUpBoard fixture;
    fixture.channel.FailRequest(3);
    EXPECT_THROW(ConfigureBoard(fixture.board, fixture.waveformBuffer, fixture.lastResult),
                 ProgramEnded);
    EXPECT_THAT(fixture.channel.Log(),
                ElementsAre("in 00 val=8955 idx=0000 len=2", "in 02 val=000C idx=0000 len=2",
                            "in 02 val=000F idx=0000 len=2 fail", "close 7"));
    EXPECT_THAT(fixture.host.messages,
                ElementsAre(RecordingHost::Message{std::string(messages::kWritePioPortFailed),
                                                   std::string(messages::kBoardCaption)}));
}

TEST(ConfigureBoardTest, RefusedSlot3LeavesSlot1LoadedAndSlot0Not) {
    StartUpBoard fixture;
    fixture.channel.FailRequest(7);
    EXPECT_THROW(ConfigureBoard(fixture.board, fixture.waveformBuffer, fixture.lastResult),
                 ProgramEnded);
    const std::vector<std::string> log = fixture.channel.Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[5], "out 05 val=0000 idx=0001 len=32");
    EXPECT_EQ(log[6], "out 05 val=0000 idx=0003 len=32 fail");
    EXPECT_EQ(log[7], "close 7");
    EXPECT_THAT(fixture.host.messages,
                ElementsAre(RecordingHost::Message{std::string(messages::kLoadWaveformFailed),
                                                   std::string(messages::kBoardCaption)}));
}

}  // namespace

// One send word runs slot 1 along S0 (a decision, one cycle), S1 to S3 (15, 192 and 174 cycles)
// and S4 (a decision).
TEST(SendCyclesPerBit, IsTheShortestWayThroughSlotOne) {
    EXPECT_EQ(SendCyclesPerBit(), 383u);
}
