// The libusb channel built with board IDs that leave out the firmware's own (a user's list of
// their own board's IDs, tests/board/libusb/CMakeLists.txt): a blank board that gets Averlin's
// firmware comes back at the firmware's IDs and is still found and opened; a device at those IDs
// that no upload brought back is still no board.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/known_boards.h"
#include "bus_rig.h"
#include "support/fx2_ram_hex.h"

namespace {

using usb_stand_in::BootRomDevice;
using usb_stand_in::Device;

static_assert(std::find(kKnownBoards.begin(), kKnownBoards.end(), kFirmwareBoard) ==
                  kKnownBoards.end(),
              "this test is built with board IDs that lack the firmware's");

class OwnBoardIdsTest : public BusRig {
protected:
    OwnBoardIdsTest() {
        channel->SetFirmware(&image);
        channel->SetPause([](int milliseconds) { Bus().nowMs += milliseconds; });
    }

    static std::shared_ptr<Device> AverlinBoard(VirtualBoard* board) {
        auto device = std::make_shared<Device>();
        device->id = kFirmwareBoard;
        device->board = board;
        return device;
    }

    const std::vector<Fx2RamSegment> image = {{0x0000, Fx2Pattern(64, 1)}};
    VirtualBoard board;
};

TEST_F(OwnBoardIdsTest, TheBoardBackWithTheFirmwaresIdsIsOpened) {
    AddDevice(BootRomDevice(AverlinBoard(&board), 300));

    const DeviceHandle handle = channel->OpenDevice("Ezusb-0");

    ASSERT_EQ(handle, 0) << OpenFailureText(channel->LastOpenFailure());
    EXPECT_EQ(Bus().opened.back(), 1u) << "the board that came back";
    const auto described = channel->DescribeBoard("Ezusb-0");
    ASSERT_TRUE(described);
    EXPECT_FALSE(described->bootRom);
    EXPECT_EQ((UsbId{described->vendor, described->product}), kFirmwareBoard);
    channel->CloseDevice(handle);
    EXPECT_EQ(channel->OpenDevice("Ezusb-0"), 0) << "and again, in the same session";
}

TEST_F(OwnBoardIdsTest, LoadFirmwareSeesTheBoardComeBack) {
    AddDevice(BootRomDevice(AverlinBoard(&board), 300));
    EXPECT_EQ(channel->LoadFirmware(image), OpenFailure::kNone);
}

TEST_F(OwnBoardIdsTest, ADeviceAtTheFirmwaresIdsThatNoUploadBroughtBackIsNoBoard) {
    AddDevice(*AverlinBoard(&board));
    EXPECT_LT(channel->OpenDevice("Ezusb-0"), 0);
    EXPECT_EQ(channel->LastOpenFailure(), OpenFailure::kNoDevice);
    EXPECT_TRUE(Bus().opened.empty());
}

}  // namespace
