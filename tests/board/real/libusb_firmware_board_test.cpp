// `averlin-cli firmware info` on the libusb channel, the stand-in of libusb in front of the
// virtual board: the driver is named before the descriptors, and only when a board was found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board/known_boards.h"
#include "board/libusb/libusb_channel.h"
#include "board/real/libusb_firmware_board.h"
#include "cli/firmware/firmware_run.h"
#include "libusb_stand_in.h"

namespace {

TEST(LibusbFirmwareBoardTest, InfoNamesLibusbAsTheDriverOfTheBoardItDescribes) {
    usb_stand_in::ResetBus();
    VirtualBoard virtualBoard;
    usb_stand_in::Device device;
    device.id = kFirmwareBoard;
    device.board = &virtualBoard;
    device.bcdDevice = 0x0123;
    device.serial = "A17";
    usb_stand_in::TheBus().devices.push_back(device);
    LibusbChannel channel;
    LibusbFirmwareBoard board(channel, [] { return std::string("the report"); });

    const CaughtFirmwareRun run = RunFirmware({"info"}, board);

    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.err;
    EXPECT_EQ(run.out,
              "driver:    libusb\n"
              "board:     1209:0001 Averlin FX2 programmer (Averlin)\n"
              "firmware:  version 1.2.3 (bcdDevice 0123)\n"
              "serial:    A17\n"
              "speed:     high speed (480 Mbit/s)\n");
    EXPECT_EQ(board.DriverName(), kLibusbDriverName) << "the name `list` shows";
}

TEST(LibusbFirmwareBoardTest, InfoWithoutABoardNamesNoDriver) {
    usb_stand_in::ResetBus();
    LibusbChannel channel;
    LibusbFirmwareBoard board(channel, [] { return std::string("the report"); });

    const CaughtFirmwareRun run = RunFirmware({"info"}, board);

    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_THAT(run.out, testing::IsEmpty());
    EXPECT_EQ(run.err, "averlin-cli: firmware info: the report\n");
    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kNoDevice);
}

}  // namespace
