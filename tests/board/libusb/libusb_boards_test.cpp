// The boards on the bus with their keys, and the channel bound to one of them by its port.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "board/known_boards.h"
#include "board/libusb/libusb_boards.h"
#include "bus_rig.h"

namespace {

using testing::ElementsAre;
using usb_stand_in::Device;
using usb_stand_in::FirmwareDeviceAt;

class UsbBoardsTest : public BusRig {
protected:
    // What a front end finds: one list of the channel's port, its session ended after it.
    std::vector<UsbBoardFound> Find() {
        std::string error;
        std::vector<UsbBoardFound> found = ListUsbBoards(*channel, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Bus().contextsHeld, 0) << "the session ends with the listing";
        return found;
    }
    static std::vector<std::string> Keys(const std::vector<UsbBoardFound>& found) {
        std::vector<std::string> keys;
        for (const UsbBoardFound& board : found) {
            keys.push_back(board.key);
        }
        return keys;
    }
};

TEST_F(UsbBoardsTest, EachBoardIsKeyedByItsOwnSerialElseByItsPort) {
    AddDevice(FirmwareDeviceAt({4, 2}, "0001"));  // two boards with the firmware image's one serial
    AddDevice(FirmwareDeviceAt({4, 3}, "0001"));
    AddDevice(FirmwareDeviceAt({1}, "LINE-7"));
    Device foreign = FirmwareDeviceAt({2}, "X");
    foreign.id = {0x1234, 0x5678};
    AddDevice(foreign);
    Device blank = usb_stand_in::BootRomDevice();
    blank.ports = {5};
    AddDevice(blank);

    const std::vector<UsbBoardFound> found = Find();
    EXPECT_THAT(Keys(found), ElementsAre("1-4.2", "1-4.3", "LINE-7", "1-5"));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2].portPath, "1-1");
    EXPECT_EQ(found[2].speed, "high");
    EXPECT_FALSE(found[2].bootRom);
    EXPECT_TRUE(found[3].bootRom);
    EXPECT_EQ(UsbFirmwareText(found[3]), "boot ROM, waiting for the firmware upload");
    EXPECT_TRUE(Bus().AllReturned()) << "every handle opened for a serial number is closed";
}

TEST_F(UsbBoardsTest, FirmwareVersionComesFromBcdDevice) {
    Device board = FirmwareDeviceAt({1}, "A");
    board.bcdDevice = 0x0123;
    board.speed = LIBUSB_SPEED_FULL;
    AddDevice(board);
    const std::vector<UsbBoardFound> found = Find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(UsbFirmwareText(found[0]), "Averlin firmware 1.2.3");
    EXPECT_EQ(found[0].speed, "full");
}

TEST_F(UsbBoardsTest, ABoardThatCannotBeOpenedIsKeyedByItsPort) {
    Device board = FirmwareDeviceAt({3}, "LINE-1");
    board.deniedUntilMs = 1'000'000;
    AddDevice(board);
    EXPECT_THAT(Keys(Find()), ElementsAre("1-3"));
}

// The board loaded at that port comes back there; a board that arrives elsewhere meanwhile is not
// the one a channel bound to the port opens.
TEST_F(UsbBoardsTest, ChannelBoundToAPortOpensTheBlankBoardThereOnceItIsBack) {
    VirtualBoard back;
    VirtualBoard elsewhere;
    auto loaded = std::make_shared<Device>(FirmwareDeviceAt({}, "0001"));
    loaded->board = &back;
    Device blank = usb_stand_in::BootRomDevice(loaded, 300);
    blank.ports = {4, 3};
    AddDevice(blank);
    Device other = FirmwareDeviceAt({2}, "0002");
    other.board = &elsewhere;
    other.presentFromMs = 100;  // plugged in while the blank board is away
    AddDevice(other);
    const std::vector<Fx2RamSegment> image = {{0x0000, {0x02, 0x00, 0x00}}};
    channel.emplace("1-4.3");
    channel->SetFirmware(&image);
    channel->SetPause([](int milliseconds) { Bus().nowMs += milliseconds; });

    const DeviceHandle handle = channel->OpenDevice("Ezusb-0");

    ASSERT_GE(handle, 0) << OpenFailureText(channel->LastOpenFailure());
    EXPECT_GE(Bus().nowMs, 300) << "waited for the board at that port";
    EXPECT_EQ(Bus().opened.back(), 2u) << "the board that came back at 1-4.3";
    std::array<std::uint8_t, 2> answer{};
    std::uint32_t bytes = 0;
    channel->VendorRequest(handle, 1, 0, 3, 0, 0, answer.data(), 2, bytes);
    EXPECT_EQ(back.Counts().vendorRequests, 1u);
    EXPECT_EQ(elsewhere.Counts().vendorRequests, 0u);
}

TEST_F(UsbBoardsTest, ASearchThatFailsSaysLibusbsNameOfTheErrorAndListsNothing) {
    AddDevice(FirmwareDeviceAt({1}, "A"));
    Bus().faults.initError = LIBUSB_ERROR_NO_MEM;
    std::string error;
    EXPECT_THAT(ListUsbBoards(*channel, error), testing::IsEmpty());
    EXPECT_EQ(error, "LIBUSB_ERROR_NO_MEM");
}

TEST_F(UsbBoardsTest, ChannelBoundToAPortOpensOnlyTheBoardThere) {
    AddDevice(FirmwareDeviceAt({4, 2}, "0001"));
    AddDevice(FirmwareDeviceAt({4, 3}, "0001"));
    channel.emplace("1-4.3");
    EXPECT_EQ(channel->OpenDevice("Ezusb-0"), 0);
    EXPECT_THAT(Bus().opened, ElementsAre(1u));
    EXPECT_EQ(channel->OpenDevice("Ezusb-1"), kInvalidDeviceHandle)
        << "no second board at that port";

    channel.emplace("1-9");
    EXPECT_EQ(channel->OpenDevice("Ezusb-0"), kInvalidDeviceHandle);
    EXPECT_EQ(channel->LastOpenFailure(), OpenFailure::kNoDevice);
}

}  // namespace
