// averlin-cli's boards on Windows with boards on both drivers (a stand-in of the EZ-USB driver's
// devices, the WinUSB stand-in): every listed key opens exactly its board, WinUSB's keys never ask
// the EZ-USB driver, "Ezusb-N" keeps its meaning, and a failed open says what each driver asked
// found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/fx2/fx2_ram_loader.h"
#include "board/known_boards.h"
#include "board/real/windows_boards.h"
#include "board/winusb/windows_board_channel.h"
#include "cli/boards/board_listing.h"
#include "ezusb_devices.h"
#include "sim/fx2/fx2_board.h"
#include "winusb_stand_in.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using winusb_stand_in::PathOf;

class WindowsBoardsTest : public testing::Test {
protected:
    WindowsBoardsTest() {
        winusb_stand_in::ResetBus();
        ezusb_devices::Reset();
    }
    static winusb_stand_in::Bus& TheBus() { return winusb_stand_in::TheBus(); }

    // Two boards on each driver.
    static void BoardsOnBothDrivers() {
        ezusb_devices::present = {"\\\\.\\Ezusb-0", "\\\\.\\Ezusb-1"};
        TheBus().devices.resize(2);
    }
};

TEST_F(WindowsBoardsTest, WithBoardsOnBothDriversEachKeyOpensExactlyItsBoard) {
    BoardsOnBothDrivers();

    const std::vector<BoardListing> boards =
        ListWindowsBoards(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());

    std::vector<std::string> listed;
    for (const BoardListing& board : boards) {
        listed.push_back(board.key + " " + board.driver);
        EXPECT_EQ(board.portPath, board.key) << "RealBoard opens the key";
    }
    EXPECT_THAT(listed, ElementsAre("Ezusb-0 EZ-USB general-purpose driver",
                                    "Ezusb-1 EZ-USB general-purpose driver", "WinUSB-0 WinUSB",
                                    "WinUSB-1 WinUSB"));
    EXPECT_EQ(ezusb_devices::held, 0);
    EXPECT_TRUE(TheBus().AllReturned());

    struct Case {
        std::string key;
        WindowsDriver driver;
        std::string ezusbPath;    // what the EZ-USB driver is asked for; empty: nothing
        std::wstring winUsbPath;  // the WinUSB device opened; empty: none
    };
    const Case cases[] = {
        {"Ezusb-0", WindowsDriver::kEzusb, "\\\\.\\Ezusb-0", L""},
        {"Ezusb-1", WindowsDriver::kEzusb, "\\\\.\\Ezusb-1", L""},
        {"WinUSB-0", WindowsDriver::kWinUsb, "", PathOf(0)},
        {"WinUSB-1", WindowsDriver::kWinUsb, "", PathOf(1)},
    };
    for (const Case& c : cases) {
        ezusb_devices::asked.clear();
        TheBus().createdPaths.clear();
        WindowsBoardChannel channel(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());

        const DeviceHandle handle = channel.OpenDevice(c.key);

        ASSERT_GE(handle, 0) << c.key;
        EXPECT_EQ(channel.DriverInUse(), c.driver) << c.key;
        EXPECT_EQ(ezusb_devices::asked, c.ezusbPath.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.ezusbPath})
            << c.key;
        EXPECT_EQ(TheBus().createdPaths, c.winUsbPath.empty()
                                             ? std::vector<std::wstring>{}
                                             : std::vector<std::wstring>{c.winUsbPath})
            << c.key;
        channel.CloseDevice(handle);
        EXPECT_EQ(ezusb_devices::held, 0) << c.key;
        EXPECT_TRUE(TheBus().AllReturned()) << c.key;
    }
}

TEST_F(WindowsBoardsTest, WinUsbsBoardsAreListedWithWhatTheirDescriptorsSayAsOnLibusb) {
    ezusb_devices::present = {"\\\\.\\Ezusb-0"};
    Fx2Board firmware;  // answers the descriptor requests as the firmware does
    winusb_stand_in::Device running;
    running.id = kFirmwareBoard;
    running.board = &firmware;
    winusb_stand_in::Device blank = winusb_stand_in::BootRomDevice();
    blank.speed = 1;                     // WinUSB: full speed or below
    winusb_stand_in::Device unreadable;  // no board behind it: no descriptor comes back
    TheBus().devices = {running, blank, unreadable};

    const std::vector<BoardListing> boards =
        ListWindowsBoards(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());

    ASSERT_EQ(boards.size(), 4u);
    EXPECT_EQ(ListingLine(boards[0]),
              "Ezusb-0  0000:0000  unknown  EZ-USB general-purpose driver  unknown speed");
    const auto bcd = static_cast<unsigned>(firmware.DeviceDescriptor()[12] |
                                           (firmware.DeviceDescriptor()[13] << 8));
    EXPECT_EQ(ListingLine(boards[1]), "WinUSB-0  1209:0001  Averlin firmware " +
                                          std::to_string(bcd >> 8) + "." +
                                          std::to_string((bcd >> 4) & 0xF) + "." +
                                          std::to_string(bcd & 0xF) + "  WinUSB  high speed");
    // Boards on Averlin's interface before those bound with Zadig, as WinUSB numbers them.
    EXPECT_EQ(ListingLine(boards[2]), "WinUSB-1  0000:0000  unknown  WinUSB  unknown speed");
    EXPECT_EQ(ListingLine(boards[3]),
              "WinUSB-2  04B4:8613  boot ROM, waiting for the firmware upload  WinUSB  full speed");
    EXPECT_TRUE(TheBus().devices[1].present) << "the blank board was not loaded";
    EXPECT_EQ(std::count_if(TheBus().transfers.begin(), TheBus().transfers.end(),
                            [](const winusb_stand_in::Transfer& t) {
                                return t.setup.bRequest == kFx2LoadRequest;
                            }),
              0);
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WindowsBoardsTest, EzusbNTakesWinUsbsNthBoardWhenTheEzusbDriverHasNone) {
    TheBus().devices.resize(2);
    WindowsBoardChannel channel(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());

    const DeviceHandle handle = channel.OpenDevice("Ezusb-1");

    ASSERT_GE(handle, 0);
    EXPECT_EQ(channel.DriverInUse(), WindowsDriver::kWinUsb);
    EXPECT_THAT(ezusb_devices::asked, ElementsAre("\\\\.\\Ezusb-1")) << "the EZ-USB driver first";
    EXPECT_THAT(TheBus().createdPaths, ElementsAre(PathOf(1)));
    channel.CloseDevice(handle);
}

TEST_F(WindowsBoardsTest, AFailedOpenSaysWhatEachDriverAskedFound) {
    WindowsBoardChannel channel(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());
    EXPECT_FALSE(channel.LastOpenFailed()) << "nothing to report before an open";

    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), kInvalidDeviceHandle);
    ASSERT_TRUE(channel.LastOpenFailed());
    ASSERT_TRUE(channel.LastOpenAskedEzusb());
    const std::string both = WindowsFailureReport(channel, channel.LastOpenAskedEzusb());
    EXPECT_THAT(both, HasSubstr("no board through either Windows driver\n  EZ-USB general-purpose "
                                "driver: "));
    EXPECT_THAT(both, HasSubstr("(ERROR_FILE_NOT_FOUND)\n  WinUSB: "));

    ezusb_devices::asked.clear();
    EXPECT_EQ(channel.OpenDevice("WinUSB-0"), kInvalidDeviceHandle);
    EXPECT_THAT(ezusb_devices::asked, IsEmpty());
    ASSERT_FALSE(channel.LastOpenAskedEzusb());
    const std::string winUsbAlone = WindowsFailureReport(channel, false);
    EXPECT_EQ(winUsbAlone, "WinUSB: " + std::string(WinUsbOpenFailureText(OpenFailure::kNoDevice)));
}

TEST_F(WindowsBoardsTest, AFailedUploadOnWinUsbIsReportedWithItsStep) {
    TheBus().devices.push_back(winusb_stand_in::BootRomDevice());
    TheBus().faults.refuseAtTransfer = 2;  // the first chunk of the image
    WindowsBoardChannel channel(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());
    const std::vector<Fx2RamSegment> image{{0x0000, std::vector<std::uint8_t>(64, 0x11)}};
    channel.WinUsb().SetFirmware(&image);

    EXPECT_EQ(channel.OpenDevice("WinUSB-0"), kInvalidDeviceHandle);

    EXPECT_EQ(WindowsFailureReport(channel, false),
              "WinUSB: loading the firmware into the blank FX2 board on WinUSB failed; its CPU "
              "stays stopped (loading the firmware failed: the board refused a write of the "
              "image)");
}

TEST_F(WindowsBoardsTest, NamesOfNoBoardOpenNothing) {
    BoardsOnBothDrivers();
    WindowsBoardChannel channel(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());
    for (const char* name : {"WinUSB-", "WinUSB-x", "WinUSB-2", "winusb-0", "WinUSB-0 "}) {
        EXPECT_EQ(channel.OpenDevice(name), kInvalidDeviceHandle) << name;
        EXPECT_TRUE(channel.LastOpenFailed()) << name;
    }
    EXPECT_EQ(WindowsBoardChannel::WinUsbName("WinUSB-7"), "Ezusb-7");
    EXPECT_EQ(WindowsBoardChannel::WinUsbName("Ezusb-7"), "Ezusb-7");
    EXPECT_EQ(WinUsbBoardKey(3), "WinUSB-3");
}

}  // namespace
