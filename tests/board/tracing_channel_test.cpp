#include "board/tracing_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "opened_board.h"

namespace {

using testing::ElementsAre;
using S = ScriptedChannel;

std::array<std::uint8_t, 32> Counting() {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 9);
    }
    return bytes;
}

struct TraceCase {
    std::string what;
    std::function<void(ScriptedChannel&)> script;
    std::function<void(DriverChannel&)> call;
    std::string line;
};

void Vendor(DriverChannel& c, int direction, int recipient, int request, int value, int index,
            std::uint32_t length) {
    std::array<std::uint8_t, 32> buffer = Counting();
    std::uint32_t returned = 0;
    c.VendorRequest(3, direction, recipient, request, value, index, buffer.data(), length,
                    returned);
}

void BulkOut(DriverChannel& c, std::uint32_t length) {
    const std::array<std::uint8_t, 32> bytes = Counting();
    std::uint32_t returned = 0;
    c.BulkWrite(3, 2, bytes.data(), length, returned);
}

void BulkIn(DriverChannel& c, std::uint32_t length) {
    std::array<std::uint8_t, 32> bytes{};
    std::uint32_t returned = 0;
    c.BulkRead(3, 3, bytes.data(), length, returned);
}

const std::string kCounting4 = "00 09 12 1B";
const std::string kCounting32 =
    "00 09 12 1B 24 2D 36 3F 48 51 5A 63 6C 75 7E 87 90 99 A2 AB B4 BD C6 CF D8 E1 EA F3 FC 05 "
    "0E 17";

std::vector<TraceCase> TraceCases() {
    const S::Bytes bytes24(24, 0xA5);
    std::string a5;
    for (int i = 0; i < 24; ++i) {
        a5 += i == 0 ? "A5" : " A5";
    }
    return {
        {"Open", [](S& s) { s.Allow(S::Open()).Handle(3); },
         [](DriverChannel& c) { c.OpenDevice("Ezusb-0"); }, "open Ezusb-0 -> 3"},
        {"OpenNotFound", [](S& s) { s.Allow(S::Open()).Handle(-1); },
         [](DriverChannel& c) { c.OpenDevice("Ezusb-0"); }, "open Ezusb-0 -> -1"},
        {"Close", [](S& s) { s.Allow(S::Close()); }, [](DriverChannel& c) { c.CloseDevice(3); },
         "close"},
        {"CtrlIn",
         [](S& s) {
             s.Allow(S::In(3)).Reply({0x80, 0x00});
         },
         [](DriverChannel& c) { Vendor(c, 1, 0, 3, 0, 5, 2); },
         "ctrl in req=03 val=0000 idx=0005 len=2 -> ok 80 00"},
        {"CtrlInShortAnswer", [](S& s) { s.Allow(S::In(3)).Reply({0x80}); },
         [](DriverChannel& c) { Vendor(c, 1, 0, 3, 0, 5, 2); },
         "ctrl in req=03 val=0000 idx=0005 len=2 -> ok 80"},
        {"CtrlInFail",
         [](S& s) {
             s.Allow(S::In(3));
             s.FailCall(1);
         },
         [](DriverChannel& c) { Vendor(c, 1, 0, 3, 0, 5, 2); },
         "ctrl in req=03 val=0000 idx=0005 len=2 -> fail"},
        {"CtrlInMaskedFields",
         [](S& s) {
             s.Allow(S::In(0x10)).Reply({1, 2});
         },
         [](DriverChannel& c) { Vendor(c, 0x101, 0, 0x110, 0x18955, -1, 2); },
         "ctrl in req=10 val=8955 idx=FFFF len=2 -> ok 01 02"},
        {"CtrlInNoDataStage",
         [](S& s) {
             s.Allow(S::In(8)).Reply({1, 2});
         },
         [](DriverChannel& c) { Vendor(c, 1, 0, 8, 0, 0, 0); },
         "ctrl in req=08 val=0000 idx=0000 len=0 -> ok"},
        {"CtrlInRecipient",
         [](S& s) {
             s.Allow(S::In(2).Recipient(1)).Reply({0, 0});
         },
         [](DriverChannel& c) { Vendor(c, 1, 1, 2, 0x3E, 5, 2); },
         "ctrl in req=02 rcpt=01 val=003E idx=0005 len=2 -> ok 00 00"},
        {"CtrlInWideRecipient",
         [](S& s) {
             s.Allow(S::In(2).Recipient(0x1F5)).Reply({0, 0});
         },
         [](DriverChannel& c) { Vendor(c, 1, 0x1F5, 2, 0, 0, 2); },
         "ctrl in req=02 rcpt=F5 val=0000 idx=0000 len=2 -> ok 00 00"},
        {"CtrlOut", [](S& s) { s.Allow(S::Out(5)); },
         [](DriverChannel& c) { Vendor(c, 0, 0, 5, 0, 3, 32); },
         "ctrl out req=05 val=0000 idx=0003 len=32 " + kCounting32 + " -> ok"},
        {"CtrlOutFail",
         [](S& s) {
             s.Allow(S::Out(5));
             s.FailCall(1);
         },
         [](DriverChannel& c) { Vendor(c, 0, 0, 5, 0, 1, 4); },
         "ctrl out req=05 val=0000 idx=0001 len=4 " + kCounting4 + " -> fail"},
        {"CtrlOutNoDataStage", [](S& s) { s.Allow(S::Out(0x40)); },
         [](DriverChannel& c) { Vendor(c, 0, 0, 0x40, 0xBEEF, 0x1234, 0); },
         "ctrl out req=40 val=BEEF idx=1234 len=0 -> ok"},
        {"CtrlOutRecipient", [](S& s) { s.Allow(S::Out(5).Recipient(2)); },
         [](DriverChannel& c) { Vendor(c, 0, 2, 5, 0, 0, 4); },
         "ctrl out req=05 rcpt=02 val=0000 idx=0000 len=4 " + kCounting4 + " -> ok"},
        {"BulkOut", [](S& s) { s.Allow(S::BulkOut(2)); }, [](DriverChannel& c) { BulkOut(c, 4); },
         "bulk out pipe=2 len=4 " + kCounting4 + " -> ok"},
        {"BulkOutFail",
         [](S& s) {
             s.Allow(S::BulkOut(2));
             s.FailCall(1);
         },
         [](DriverChannel& c) { BulkOut(c, 4); },
         "bulk out pipe=2 len=4 " + kCounting4 + " -> fail"},
        {"BulkOutEmpty", [](S& s) { s.Allow(S::BulkOut(2)); },
         [](DriverChannel& c) { BulkOut(c, 0); }, "bulk out pipe=2 len=0 -> ok"},
        {"BulkIn", [=](S& s) { s.Allow(S::BulkIn(3)).Reply(bytes24); },
         [](DriverChannel& c) { BulkIn(c, 24); }, "bulk in pipe=3 len=24 -> ok " + a5},
        {"BulkInShort",
         [](S& s) {
             s.Allow(S::BulkIn(3)).Reply({0xAB, 0xCD});
         },
         [](DriverChannel& c) { BulkIn(c, 24); }, "bulk in pipe=3 len=24 -> ok AB CD"},
        {"BulkInFail",
         [](S& s) {
             s.Allow(S::BulkIn(3)).Reply({1, 2});
             s.FailCall(1);
         },
         [](DriverChannel& c) { BulkIn(c, 24); }, "bulk in pipe=3 len=24 -> fail"},
    };
}

class TracingChannelLineTest : public testing::TestWithParam<TraceCase> {};

TEST_P(TracingChannelLineTest, WritesOneLine) {
    ScriptedChannel inner;
    GetParam().script(inner);
    std::ostringstream trace;
    TracingChannel tracing(inner, trace);
    GetParam().call(tracing);
    EXPECT_EQ(trace.str(), GetParam().line + "\n");
    EXPECT_EQ(inner.Calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TracingChannelLineTest, testing::ValuesIn(TraceCases()),
                         [](const auto& test) { return test.param.what; });

TEST(TracingChannelTest, PassesEveryArgumentAndResultThrough) {
    ScriptedChannel inner;
    inner.Allow(S::In(0x10)).Reply({0x12, 0x34});
    inner.Allow(S::BulkIn(-7)).Reply({9, 8, 7});
    std::ostringstream trace;
    TracingChannel tracing(inner, trace);

    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t returned = 77;
    EXPECT_EQ(tracing.VendorRequest(5, 1, 0, 0x110, 0x1000C, -2, buffer.data(), 2, returned), 1);
    EXPECT_EQ(returned, 2u);
    EXPECT_THAT(buffer, ElementsAre(0x12, 0x34, 0, 0));
    const ScriptedChannel::Call& call = inner.Calls()[0];
    EXPECT_EQ(call.handle, 5);
    EXPECT_EQ(call.request, 0x110);  // unchanged: masking is the backend's business
    EXPECT_EQ(call.value, 0x1000C);
    EXPECT_EQ(call.index, -2);
    EXPECT_EQ(call.buffer, buffer.data());

    EXPECT_EQ(tracing.BulkRead(5, -7, buffer.data(), 4, returned), 1);
    EXPECT_EQ(returned, 3u);
    EXPECT_THAT(buffer, ElementsAre(9, 8, 7, 0));
    EXPECT_EQ(trace.str(),
              "ctrl in req=10 val=000C idx=FFFE len=2 -> ok 12 34\n"
              "bulk in pipe=-7 len=4 -> ok 09 08 07\n");
}

// A driver that reports more bytes than it was given room for: the trace shows only the buffer.
class OverReportingChannel : public ScriptedChannel {
public:
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override {
        const std::int32_t result =
            ScriptedChannel::BulkRead(handle, pipe, buffer, length, bytesReturned);
        bytesReturned = length + 1000;
        return result;
    }
};

TEST(TracingChannelTest, NeverShowsMoreThanTheLength) {
    OverReportingChannel inner;
    inner.Allow(S::BulkIn(3)).Reply({1, 2, 3, 4});
    std::ostringstream trace;
    TracingChannel tracing(inner, trace);
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t returned = 0;
    tracing.BulkRead(1, 3, buffer.data(), 4, returned);
    EXPECT_EQ(trace.str(), "bulk in pipe=3 len=4 -> ok 01 02 03 04\n");
}

TEST(TracingChannelTest, IgnoresTheStreamsFormatFlags) {
    ScriptedChannel inner;
    inner.Allow(S::Open()).Handle(26);
    inner.Allow(S::BulkOut(10));
    std::ostringstream trace;
    trace << std::hex << std::showbase << std::setfill('*');
    TracingChannel tracing(inner, trace);
    tracing.OpenDevice("Ezusb-0");
    const std::array<std::uint8_t, 1> bit{1};
    std::uint32_t returned = 0;
    tracing.BulkWrite(26, 10, bit.data(), 1, returned);
    EXPECT_EQ(trace.str(), "open Ezusb-0 -> 26\nbulk out pipe=10 len=1 01 -> ok\n");
}

// Keeps what was written and, separately, what had been flushed when each sync came.
class FlushRecorder : public std::streambuf {
public:
    std::string written;
    std::string flushed;

protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            written.push_back(traits_type::to_char_type(ch));
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        written.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        flushed = written;
        return 0;
    }
};

TEST(TracingChannelTest, FlushesEveryLineSoTheFatalPathLeavesItsTrace) {
    ScriptedChannel inner;
    inner.Allow(S::Open().Name("Ezusb-0")).Handle(7);
    inner.Allow(S::In(3)).FailNth(1);
    inner.Allow(S::Close());
    FlushRecorder recorder;
    std::ostream trace(&recorder);
    TracingChannel tracing(inner, trace);
    RecordingHost host;
    BoardCommands board(tracing, host);

    board.OpenBoard();
    EXPECT_EQ(recorder.flushed, "open Ezusb-0 -> 7\n");
    EXPECT_THROW(board.ReadPioPort(5), ProgramEnded);
    EXPECT_EQ(recorder.flushed,
              "open Ezusb-0 -> 7\n"
              "ctrl in req=03 val=0000 idx=0005 len=2 -> fail\n"
              "close\n");
}

}  // namespace
