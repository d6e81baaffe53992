#include "board/forwarding_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "support/scripted_channel.h"

namespace {

using testing::ElementsAre;
using S = ScriptedChannel;

// Counts bulk writes and nothing else: the other four operations come from the base.
class BulkWriteCounter : public ForwardingChannel {
public:
    using ForwardingChannel::ForwardingChannel;
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override {
        ++writes;
        return ForwardingChannel::BulkWrite(handle, pipe, buffer, length, bytesReturned);
    }
    int writes = 0;
};

TEST(ForwardingChannelTest, PassesEveryArgumentAndResultThrough) {
    S inner;
    inner.Allow(S::Open().Name("Ezusb-3")).Handle(26);
    inner.Allow(S::Out(0x105).Recipient(3));
    inner.Allow(S::In(0x03)).FailNth(1);
    inner.Allow(S::BulkOut(-2));
    inner.Allow(S::BulkIn(9)).Reply({7, 6, 5});
    inner.Allow(S::Close());
    BulkWriteCounter channel(inner);

    std::array<std::uint8_t, 4> buffer{1, 2, 3, 4};
    std::uint32_t returned = 77;
    EXPECT_EQ(channel.OpenDevice("Ezusb-3"), 26);
    EXPECT_NE(channel.VendorRequest(26, 0, 3, 0x105, 0x1ABCD, -1, buffer.data(), 3, returned), 0);
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(channel.VendorRequest(26, 1, 0, 0x03, 0, 5, buffer.data(), 2, returned), 0);
    EXPECT_NE(channel.BulkWrite(26, -2, buffer.data(), 4, returned), 0);
    EXPECT_EQ(returned, 4u);
    EXPECT_NE(channel.BulkRead(26, 9, buffer.data(), 4, returned), 0);
    EXPECT_EQ(returned, 3u);
    EXPECT_THAT(buffer, ElementsAre(7, 6, 5, 4));
    EXPECT_EQ(channel.CloseDevice(26), 0);
    EXPECT_EQ(channel.writes, 1);

    const auto& calls = inner.Calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1].handle, 26);
    EXPECT_EQ(calls[1].recipient, 3);
    EXPECT_EQ(calls[1].request, 0x105);  // unchanged: masking is the backend's business
    EXPECT_EQ(calls[1].value, 0x1ABCD);
    EXPECT_EQ(calls[1].index, -1);
    EXPECT_THAT(calls[1].sent, ElementsAre(1, 2, 3));
    EXPECT_EQ(calls[3].pipe, -2);
    EXPECT_EQ(calls[4].buffer, buffer.data());
    EXPECT_EQ(calls[5].handle, 26);
}

}  // namespace
