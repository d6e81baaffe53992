// `averlin-cli list` on the libusb channel, the stand-in of libusb in front of the virtual board:
// each board's line and the JSON, from one list of the libusb port, as the user reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/known_boards.h"
#include "board/real/real_board.h"
#include "cli/boards/board_listing.h"
#include "libusb_stand_in.h"

namespace {

using usb_stand_in::Device;
using usb_stand_in::FirmwareDeviceAt;

TEST(RealBoardLibusbTest, ListsEveryBoardAndBlankFx2AsTheUserReadsThem) {
    usb_stand_in::ResetBus();
    std::vector<Device>& devices = usb_stand_in::TheBus().devices;
    // Two boards with the firmware image's serial.
    devices.push_back(FirmwareDeviceAt({4, 2}, "0001"));
    devices.push_back(FirmwareDeviceAt({4, 3}, "0001"));
    Device own = FirmwareDeviceAt({1}, "LINE-7");
    own.bcdDevice = 0x0123;
    own.speed = LIBUSB_SPEED_FULL;
    devices.push_back(own);
    Device foreign = FirmwareDeviceAt({2}, "X");
    foreign.id = {0x1234, 0x5678};
    devices.push_back(foreign);
    Device denied = FirmwareDeviceAt({3}, "LINE-9");
    denied.deniedUntilMs = 1'000'000;
    devices.push_back(denied);
    Device blank = usb_stand_in::BootRomDevice();
    blank.ports = {5};
    devices.push_back(blank);

    std::string error;
    const std::vector<BoardListing> boards = ListRealBoards(error);

    EXPECT_EQ(error, "");
    std::string lines;
    for (const BoardListing& board : boards) {
        lines += ListingLine(board) + "\n";
    }
    // Keyed by its own serial where it has one, else by its port; the foreign device is left out.
    EXPECT_EQ(lines,
              "1-4.2  1209:0001  Averlin firmware 1.0.0  libusb  high speed\n"
              "1-4.3  1209:0001  Averlin firmware 1.0.0  libusb  high speed\n"
              "LINE-7  1209:0001  Averlin firmware 1.2.3  libusb  full speed\n"
              "1-3  1209:0001  Averlin firmware 1.0.0  libusb  high speed\n"
              "1-5  04B4:8613  boot ROM, waiting for the firmware upload  libusb  high speed\n");
    EXPECT_EQ(ListingJson(boards), R"([
  {
    "driver": "libusb",
    "firmware": "Averlin firmware 1.0.0",
    "key": "1-4.2",
    "port": "1-4.2",
    "product_id": "0001",
    "speed": "high",
    "vendor_id": "1209"
  },
  {
    "driver": "libusb",
    "firmware": "Averlin firmware 1.0.0",
    "key": "1-4.3",
    "port": "1-4.3",
    "product_id": "0001",
    "speed": "high",
    "vendor_id": "1209"
  },
  {
    "driver": "libusb",
    "firmware": "Averlin firmware 1.2.3",
    "key": "LINE-7",
    "port": "1-1",
    "product_id": "0001",
    "speed": "full",
    "vendor_id": "1209"
  },
  {
    "driver": "libusb",
    "firmware": "Averlin firmware 1.0.0",
    "key": "1-3",
    "port": "1-3",
    "product_id": "0001",
    "speed": "high",
    "vendor_id": "1209"
  },
  {
    "driver": "libusb",
    "firmware": "boot ROM, waiting for the firmware upload",
    "key": "1-5",
    "port": "1-5",
    "product_id": "8613",
    "speed": "high",
    "vendor_id": "04B4"
  }
]
)");
    EXPECT_TRUE(usb_stand_in::TheBus().AllReturned());
}

TEST(RealBoardLibusbTest, ASearchThatFailsSaysLibusbsNameOfTheError) {
    usb_stand_in::ResetBus();
    usb_stand_in::TheBus().devices.push_back(FirmwareDeviceAt({1}, "A"));
    usb_stand_in::TheBus().faults.listError = LIBUSB_ERROR_IO;

    std::string error;
    EXPECT_TRUE(ListRealBoards(error).empty());
    EXPECT_EQ(error, "LIBUSB_ERROR_IO");
}

}  // namespace
