// SimChannel: the driver's five operations reaching the virtual board as a board sees them.

#include <gtest/gtest.h>

#include "support/wire_host.h"

namespace {

struct OpenCase {
    const char* name;
    const char* device;
    bool boardPresent;
    bool opens;
};

class Open : public testing::TestWithParam<OpenCase> {};

TEST_P(Open, NeedsTheDeviceNameAndABoard) {
    VirtualBoardSettings settings;
    settings.boardPresent = GetParam().boardPresent;
    VirtualBoard board(settings);
    SimChannel channel(board);
    const DeviceHandle handle = channel.OpenDevice(GetParam().device);
    if (GetParam().opens) {
        EXPECT_GE(handle, 0);
        EXPECT_EQ(channel.Opens(), 1u);
    } else {
        EXPECT_EQ(handle, kInvalidDeviceHandle);
        EXPECT_EQ(channel.Opens(), 0u);
    }
    EXPECT_EQ(channel.IsOpen(), GetParam().opens);
}

const OpenCase kOpenCases[] = {
    {.name = "Ezusb0", .device = "Ezusb-0", .boardPresent = true, .opens = true},
    {.name = "Ezusb0WithoutABoard", .device = "Ezusb-0", .boardPresent = false, .opens = false},
    {.name = "Ezusb1", .device = "Ezusb-1", .boardPresent = true, .opens = false},
    {.name = "LowerCase", .device = "ezusb-0", .boardPresent = true, .opens = false},
    {.name = "Win32DevicePath", .device = "\\\\.\\Ezusb-0", .boardPresent = true, .opens = false},
    {.name = "EmptyName", .device = "", .boardPresent = true, .opens = false},
};

INSTANTIATE_TEST_SUITE_P(SimChannel, Open, testing::ValuesIn(kOpenCases), RowName<OpenCase>);

TEST(SimChannel, TransfersNeedTheOpenHandle) {
    VirtualBoard board;
    SimChannel channel(board);
    std::array<std::uint8_t, 2> buffer{};
    std::uint32_t got = 7;
    EXPECT_EQ(channel.VendorRequest(SimChannel::kSimHandle, 1, 0, 3, 0, 5, buffer.data(), 2, got),
              0)
        << "not opened yet";
    EXPECT_EQ(got, 0u);
    const DeviceHandle handle = channel.OpenDevice("Ezusb-0");
    EXPECT_EQ(channel.VendorRequest(handle + 1, 1, 0, 3, 0, 5, buffer.data(), 2, got), 0);
    EXPECT_NE(channel.VendorRequest(handle, 1, 0, 3, 0, 5, buffer.data(), 2, got), 0);
    EXPECT_EQ(channel.CloseDevice(handle), 0);
    EXPECT_EQ(channel.Closes(), 1u);
    EXPECT_EQ(channel.VendorRequest(handle, 1, 0, 3, 0, 5, buffer.data(), 2, got), 0);
    EXPECT_EQ(channel.BulkWrite(handle, 2, buffer.data(), 2, got), 0);
    EXPECT_EQ(channel.BulkRead(handle, 3, buffer.data(), 2, got), 0);
    EXPECT_EQ(channel.CloseDevice(handle), 0);
    EXPECT_EQ(channel.Closes(), 1u) << "closing a closed handle closes nothing";
    EXPECT_EQ(board.Counts().vendorRequests, 1u) << "refused calls never reached the board";
}

TEST(SimChannel, ReportsTheBytesOfEachDataStage) {
    WireHost host;
    host.StartUp();
    std::uint32_t got = 0;
    std::array<std::uint8_t, 32> buffer{};
    ASSERT_NE(host.channel.VendorRequest(host.handle, 1, 0, 3, 0, 5, buffer.data(), 2, got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[0], 0x80);
    auto slot = Descriptor(kSlot3Rows);
    ASSERT_NE(host.channel.VendorRequest(host.handle, 0, 0, 5, 0, 3, slot.data(), 32, got), 0);
    EXPECT_EQ(got, 32u);
    ASSERT_NE(host.channel.VendorRequest(host.handle, 1, 0, 8, 0, 0, buffer.data(), 0, got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_NE(host.channel.VendorRequest(host.handle, 1, 0, 0x12, 12, 0, buffer.data(), 2, got), 0);
    std::array<std::uint8_t, 64> in{};
    ASSERT_NE(host.channel.BulkRead(host.handle, 3, in.data(), 64, got), 0);
    EXPECT_EQ(got, 24u);
    ASSERT_NE(host.channel.VendorRequest(host.handle, 1, 0, 0x10, 3, 0, buffer.data(), 2, got), 0);
    const Bytes words = Bits("101");
    ASSERT_NE(host.channel.BulkWrite(host.handle, 2, words.data(), 6, got), 0);
    EXPECT_EQ(got, 6u);
}

TEST(SimChannel, CutsWideArgumentsToTheirWireFields) {
    WireHost host;
    host.StartUp();
    std::array<std::uint8_t, 2> buffer{};
    std::uint32_t got = 0;
    // Request 0x110 is 0x10 on the wire, value 0x10003 is 3 words.
    ASSERT_NE(
        host.channel.VendorRequest(host.handle, 1, 0, 0x110, 0x10003, 0, buffer.data(), 2, got), 0);
    ASSERT_TRUE(host.BulkOut(Bytes(4, 0)));
    EXPECT_FALSE(host.DoneFlag()) << "two words are fewer than three";
    ASSERT_TRUE(host.BulkOut(Bytes(2, 0)));
    EXPECT_TRUE(host.DoneFlag());
    EXPECT_EQ(host.board.Counts().clockEdges, 3u);
    // Index 0x10005 is port 5 on the wire.
    ASSERT_NE(
        host.channel.VendorRequest(host.handle, 1, 0, 2, 0x3E, 0x10005, buffer.data(), 2, got), 0);
    EXPECT_EQ(host.board.PioPort(5), 0x3E);
}

TEST(SimChannel, RefusesADataStageAControlTransferCannotCarry) {
    WireHost host;
    std::vector<std::uint8_t> big(0x10000 + 2, 0);
    std::uint32_t got = 0;
    EXPECT_EQ(host.channel.VendorRequest(host.handle, 1, 0, 3, 0, 5, big.data(), 0x10002, got), 0)
        << "its length would wrap to 2";
    EXPECT_EQ(host.channel.VendorRequest(host.handle, 1, 0, 3, 0, 5, nullptr, 2, got), 0);
    EXPECT_EQ(host.board.Counts().vendorRequests, 0u);
}

}  // namespace
