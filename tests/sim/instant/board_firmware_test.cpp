// The board's firmware on the control endpoint: what it takes, what it refuses, what it keeps.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/wire_host.h"

namespace {

TEST(Firmware, TakesTheStartUpRequestsAndKeepsWhatTheySet) {
    WireHost host;
    host.StartUp();
    EXPECT_EQ(host.board.Counts().vendorRequests, 8u);
    EXPECT_EQ(host.board.Counts().refusedVendorRequests, 0u);
    EXPECT_EQ(host.board.OperatingMode(), 0x8955);
    EXPECT_EQ(host.board.PioPort(0), 0x08);
    EXPECT_EQ(host.board.PioPort(5), 0x00);
    EXPECT_FALSE(host.board.ChipPowered());
    const auto same = [&](int slot, std::string_view rows) {
        const auto want = Descriptor(rows);
        const auto got = host.board.Waveform(slot);
        return std::equal(want.begin(), want.end(), got.begin(), got.end());
    };
    EXPECT_TRUE(same(1, kSlot1Rows));
    EXPECT_TRUE(same(3, kSlot3Rows));
    EXPECT_TRUE(same(0, kSlot0Rows));
    const auto slot2 = host.board.Waveform(2);
    EXPECT_TRUE(std::all_of(slot2.begin(), slot2.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Firmware, AnswersTheModeWordAndTheDoneFlag) {
    WireHost host;
    ASSERT_TRUE(host.In(0x00, 0x8955, 0));
    EXPECT_EQ(host.answer[0], 0x55);
    EXPECT_EQ(host.answer[1], 0x89);
    ASSERT_TRUE(host.In(0x03, 0, 5));
    EXPECT_EQ(host.answer[0], 0x80) << "no transfer running: done";
    EXPECT_EQ(host.answer[1], 0x00);
}

TEST(Firmware, TheModeWordSetsTheGpifClockThatTheTimingModelUses) {
    for (const auto& [mode, hz] : std::array<std::pair<int, std::uint32_t>, 3>{
             {{0x8955, 48'000'000}, {0x0955, 30'000'000}, {0xC000, 48'000'000}}}) {
        WireHost host;
        ASSERT_TRUE(host.In(0x00, mode, 0));
        EXPECT_EQ(host.board.GpifIfclkHz(), hz) << std::hex << mode;
    }
}

struct BadRequest {
    const char* name;
    int direction;
    int recipient;
    int request;
    int index;
    std::uint32_t length;
};

class RefusedRequest : public testing::TestWithParam<BadRequest> {};

TEST_P(RefusedRequest, StallsAndChangesNothing) {
    const BadRequest& row = GetParam();
    WireHost host;
    host.StartUp();
    const VirtualBoardCounts before = host.board.Counts();
    std::array<std::uint8_t, 64> buffer{};
    buffer.fill(0xC3);
    std::uint32_t got = 99;
    EXPECT_EQ(host.channel.VendorRequest(host.handle, row.direction, row.recipient, row.request,
                                         0x06, row.index, buffer.data(), row.length, got),
              0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(host.board.Counts().refusedVendorRequests, before.refusedVendorRequests + 1);
    EXPECT_EQ(host.board.PioPort(0), 0x08);
    EXPECT_EQ(host.board.PioPort(5), 0x00);
    EXPECT_EQ(host.board.Waveform(0)[0], 0xC0) << "slot 0 keeps its descriptor";
    EXPECT_EQ(host.board.Counts().clockEdges, before.clockEdges);
    EXPECT_TRUE(host.board.GpifDone());
}

const BadRequest kBadRequests[] = {
    {.name = "unknown_request_1",
     .direction = kIn,
     .recipient = 0,
     .request = 0x01,
     .index = 0,
     .length = 2},
    {.name = "unknown_request_4",
     .direction = kIn,
     .recipient = 0,
     .request = 0x04,
     .index = 0,
     .length = 2},
    {.name = "trigger_kind_1",
     .direction = kIn,
     .recipient = 0,
     .request = 0x11,
     .index = 0,
     .length = 2},
    {.name = "trigger_kind_3",
     .direction = kIn,
     .recipient = 0,
     .request = 0x13,
     .index = 0,
     .length = 2},
    {.name = "port_write_as_out",
     .direction = kOut,
     .recipient = 0,
     .request = 0x02,
     .index = 0,
     .length = 2},
    {.name = "port_write_one_byte",
     .direction = kIn,
     .recipient = 0,
     .request = 0x02,
     .index = 0,
     .length = 1},
    {.name = "port_write_no_data",
     .direction = kIn,
     .recipient = 0,
     .request = 0x02,
     .index = 0,
     .length = 0},
    {.name = "port_write_to_interface",
     .direction = kIn,
     .recipient = 1,
     .request = 0x02,
     .index = 0,
     .length = 2},
    {.name = "mode_four_bytes",
     .direction = kIn,
     .recipient = 0,
     .request = 0x00,
     .index = 0,
     .length = 4},
    {.name = "waveform_as_in",
     .direction = kIn,
     .recipient = 0,
     .request = 0x05,
     .index = 0,
     .length = 32},
    {.name = "waveform_31_bytes",
     .direction = kOut,
     .recipient = 0,
     .request = 0x05,
     .index = 0,
     .length = 31},
    {.name = "waveform_33_bytes",
     .direction = kOut,
     .recipient = 0,
     .request = 0x05,
     .index = 0,
     .length = 33},
    {.name = "single_write_with_data",
     .direction = kIn,
     .recipient = 0,
     .request = 0x08,
     .index = 0,
     .length = 2},
    {.name = "single_write_as_out",
     .direction = kOut,
     .recipient = 0,
     .request = 0x08,
     .index = 0,
     .length = 0},
    {.name = "stop_as_out",
     .direction = kOut,
     .recipient = 0,
     .request = 0x07,
     .index = 0,
     .length = 2},
    {.name = "read_trigger_no_data",
     .direction = kIn,
     .recipient = 0,
     .request = 0x12,
     .index = 0,
     .length = 0},
    {.name = "loopback_step_2",
     .direction = kIn,
     .recipient = 0,
     .request = 0x30,
     .index = 2,
     .length = 2},
    {.name = "loopback_as_out",
     .direction = kOut,
     .recipient = 0,
     .request = 0x30,
     .index = 0,
     .length = 2},
    {.name = "loopback_no_data",
     .direction = kIn,
     .recipient = 0,
     .request = 0x30,
     .index = 1,
     .length = 0},
};

INSTANTIATE_TEST_SUITE_P(Firmware, RefusedRequest, testing::ValuesIn(kBadRequests),
                         RowName<BadRequest>);

struct PortCase {
    int index;  // wIndex as sent
    int value;  // wValue as sent
    int port;   // the port that takes it
    std::uint8_t kept;
};

class PioPort : public testing::TestWithParam<PortCase> {};

TEST_P(PioPort, WriteSetsThePortAndReadAnswersIt) {
    const PortCase& row = GetParam();
    WireHost host;
    ASSERT_TRUE(host.In(0x02, row.value, row.index));
    EXPECT_EQ(host.board.PioPort(row.port), row.kept);
    ASSERT_TRUE(host.In(0x03, 0, row.index));
    if (row.port == 5) {
        EXPECT_EQ(host.answer[0], 0x80) << "port 5 answers the done flag, not the setting";
    } else {
        EXPECT_EQ(host.answer[0], row.kept);
    }
    EXPECT_EQ(host.answer[1], 0x00);
}

const PortCase kPortCases[] = {
    {.index = 0, .value = 0x08, .port = 0, .kept = 0x08},
    {.index = 1, .value = 0xA5, .port = 1, .kept = 0xA5},
    {.index = 2, .value = 0x5A, .port = 2, .kept = 0x5A},
    {.index = 3, .value = 0x01, .port = 3, .kept = 0x01},
    {.index = 4, .value = 0xFF, .port = 4, .kept = 0xFF},
    {.index = 6, .value = 0x42, .port = 6, .kept = 0x42},
    {.index = 7, .value = 0x81, .port = 7, .kept = 0x81},
    {.index = 5, .value = 0x3E, .port = 5, .kept = 0x3E},
    {.index = 0x15, .value = 0x3E, .port = 5, .kept = 0x3E},
    {.index = 8, .value = 0x0C, .port = 0, .kept = 0x0C},
    {.index = 2, .value = 0x1A5, .port = 2, .kept = 0xA5},
};

INSTANTIATE_TEST_SUITE_P(Firmware, PioPort, testing::ValuesIn(kPortCases), [](const auto& row) {
    return "Index" + NumberName(row.param.index) + "_Value" + HexName(row.param.value, 2);
});

TEST(Firmware, PortZeroSwitchesThePowerWithBitThree) {
    WireHost host;
    EXPECT_FALSE(host.board.ChipPowered()) << "the socket starts unpowered";
    const std::array<std::pair<int, bool>, 7> steps = {{{0x0C, false},
                                                        {0x00, true},
                                                        {0x04, true},
                                                        {0x06, true},
                                                        {0x08, false},
                                                        {0x0F, false},
                                                        {0x07, true}}};
    for (const auto& [value, powered] : steps) {
        ASSERT_TRUE(host.Port(0, value));
        EXPECT_EQ(host.board.ChipPowered(), powered) << "port 0 = " << value;
    }
}

// The bulk loopback (0x30): step 0 keeps the next bulk OUT packet from the GPIF, step 1 puts it
// on bulk IN and answers its length; afterwards the GPIF takes bulk OUT again.
struct LoopbackCase {
    const char* name;
    bool keep;             // step 0 first
    std::size_t sent;      // bytes of the one bulk OUT transfer; 0 for none
    std::uint16_t answer;  // step 1's answer
};

class Loopback : public testing::TestWithParam<LoopbackCase> {};

TEST_P(Loopback, GivesBackThePacketThenFeedsTheGpifAgain) {
    const LoopbackCase& row = GetParam();
    WireHost host;
    host.StartUp();
    if (row.keep) {
        ASSERT_TRUE(host.In(0x30, 0, 0));
        EXPECT_EQ(host.answer[0] | (host.answer[1] << 8), 0);
    }
    Bytes sent(row.sent);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
    }
    if (!sent.empty()) {
        ASSERT_TRUE(host.BulkOut(sent));
    }
    const std::uint32_t edges = host.board.Counts().clockEdges;
    ASSERT_TRUE(host.In(0x30, 0, 1));
    EXPECT_EQ(host.answer[0] | (host.answer[1] << 8), row.answer);
    Bytes back(512, 0);
    std::uint32_t got = 0;
    EXPECT_EQ(host.BulkIn(back, got), row.answer != 0);
    back.resize(got);
    EXPECT_EQ(back, Bytes(sent.begin(), sent.begin() + row.answer));
    EXPECT_EQ(host.board.Counts().clockEdges, edges) << "the packet never reached the GPIF";
    EXPECT_TRUE(host.ClockZeros()) << "a send after the loopback reaches the GPIF";
}

INSTANTIATE_TEST_SUITE_P(Firmware, Loopback,
                         testing::Values(LoopbackCase{"one_packet", true, 64, 64},
                                         LoopbackCase{"odd_length", true, 37, 37},
                                         LoopbackCase{"whole_high_speed_packet", true, 512, 512},
                                         LoopbackCase{"nothing_sent", true, 0, 0},
                                         LoopbackCase{"never_kept", false, 0, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
