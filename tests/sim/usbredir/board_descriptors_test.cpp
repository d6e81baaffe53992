// The instant board's own descriptors, which averlin-board-peer presents without the firmware in
// the loop, against the firmware's: the guest has to meet the same endpoints on both boards.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/fx2/fx2_board.h"
#include "sim/usbredir/board_descriptors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The endpoint descriptors of a configuration descriptor, in their order.
std::vector<Bytes> Endpoints(const Bytes& configuration) {
    std::vector<Bytes> endpoints;
    for (std::size_t at = 0; at + 1 < configuration.size() && configuration[at] >= 2;
         at += configuration[at]) {
        if (configuration[at + 1] == 5) {
            endpoints.emplace_back(configuration.begin() + static_cast<std::ptrdiff_t>(at),
                                   configuration.begin() + static_cast<std::ptrdiff_t>(at + 7));
        }
    }
    return endpoints;
}

TEST(BoardDescriptors, GiveTheEndpointsAsTheFirmwareDoesAtHighSpeed) {
    Fx2Board board;  // the firmware's board, at high speed
    Bytes configuration(255, 0);
    std::uint32_t got = 0;
    ASSERT_TRUE(board.ControlTransfer({0x80, 6, 0x0200, 0, 255}, configuration, got));
    configuration.resize(got);
    const Bytes instant = BoardDescriptor({0x1209, 0x0001}, 2, 0);
    const std::vector<Bytes> firmware = Endpoints(configuration);
    ASSERT_EQ(firmware.size(), 4u);
    EXPECT_EQ(Endpoints(instant), firmware);
}

}  // namespace
