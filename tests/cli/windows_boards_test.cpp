// averlin-cli's boards on Windows with boards on both drivers (a stand-in of the EZ-USB driver's
// devices, the WinUSB stand-in): every listed key opens exactly its board, WinUSB's keys never ask
// the EZ-USB driver, "Ezusb-N" keeps its meaning, and a failed open says what each driver asked
// found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/winusb/windows_board_channel.h"
#include "cli/windows_boards.h"
#include "winusb_stand_in.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using winusb_stand_in::PathOf;

// The EZ-USB driver's devices: the names in `ezusbPresent` open; every CreateFileA path is kept.
std::set<std::string> ezusbPresent;
std::vector<std::string> ezusbAsked;
int ezusbHeld = 0;

HANDLE WINAPI EzusbCreate(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    ezusbAsked.emplace_back(path);
    if (ezusbPresent.count(path) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    ++ezusbHeld;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x100 + ezusbAsked.size()));
}
BOOL WINAPI EzusbClose(HANDLE) {
    --ezusbHeld;
    return TRUE;
}
DWORD WINAPI EzusbError() {
    return ERROR_FILE_NOT_FOUND;
}

Win32DeviceCalls EzusbCalls() {
    Win32DeviceCalls calls = RealWin32DeviceCalls();
    calls.createFile = &EzusbCreate;
    calls.closeHandle = &EzusbClose;
    calls.getLastError = &EzusbError;
    return calls;
}

class WindowsBoardsTest : public testing::Test {
protected:
    WindowsBoardsTest() {
        winusb_stand_in::ResetBus();
        ezusbPresent.clear();
        ezusbAsked.clear();
        ezusbHeld = 0;
    }
    static winusb_stand_in::Bus& TheBus() { return winusb_stand_in::TheBus(); }

    // Two boards on each driver.
    static void BoardsOnBothDrivers() {
        ezusbPresent = {"\\\\.\\Ezusb-0", "\\\\.\\Ezusb-1"};
        TheBus().devices.resize(2);
    }
};

TEST_F(WindowsBoardsTest, WithBoardsOnBothDriversEachKeyOpensExactlyItsBoard) {
    BoardsOnBothDrivers();

    const std::vector<BoardListing> boards =
        ListWindowsBoards(EzusbCalls(), winusb_stand_in::StandInCalls());

    std::vector<std::string> listed;
    for (const BoardListing& board : boards) {
        listed.push_back(board.key + " " + board.driver);
        EXPECT_EQ(board.portPath, board.key) << "RealBoard opens the key";
    }
    EXPECT_THAT(listed, ElementsAre("Ezusb-0 EZ-USB general-purpose driver",
                                    "Ezusb-1 EZ-USB general-purpose driver", "WinUSB-0 WinUSB",
                                    "WinUSB-1 WinUSB"));
    EXPECT_EQ(ezusbHeld, 0);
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
        ezusbAsked.clear();
        TheBus().createdPaths.clear();
        WindowsBoardChannel channel(EzusbCalls(), winusb_stand_in::StandInCalls());

        const DeviceHandle handle = channel.OpenDevice(c.key);

        ASSERT_GE(handle, 0) << c.key;
        EXPECT_EQ(channel.DriverInUse(), c.driver) << c.key;
        EXPECT_EQ(ezusbAsked, c.ezusbPath.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.ezusbPath})
            << c.key;
        EXPECT_EQ(TheBus().createdPaths, c.winUsbPath.empty()
                                             ? std::vector<std::wstring>{}
                                             : std::vector<std::wstring>{c.winUsbPath})
            << c.key;
        channel.CloseDevice(handle);
        EXPECT_EQ(ezusbHeld, 0) << c.key;
        EXPECT_TRUE(TheBus().AllReturned()) << c.key;
    }
}

TEST_F(WindowsBoardsTest, EzusbNTakesWinUsbsNthBoardWhenTheEzusbDriverHasNone) {
    TheBus().devices.resize(2);
    WindowsBoardChannel channel(EzusbCalls(), winusb_stand_in::StandInCalls());

    const DeviceHandle handle = channel.OpenDevice("Ezusb-1");

    ASSERT_GE(handle, 0);
    EXPECT_EQ(channel.DriverInUse(), WindowsDriver::kWinUsb);
    EXPECT_THAT(ezusbAsked, ElementsAre("\\\\.\\Ezusb-1")) << "the EZ-USB driver first";
    EXPECT_THAT(TheBus().createdPaths, ElementsAre(PathOf(1)));
    channel.CloseDevice(handle);
}

TEST_F(WindowsBoardsTest, AFailedOpenSaysWhatEachDriverAskedFound) {
    WindowsBoardChannel channel(EzusbCalls(), winusb_stand_in::StandInCalls());
    EXPECT_FALSE(channel.LastOpenFailed()) << "nothing to report before an open";

    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), kInvalidDeviceHandle);
    ASSERT_TRUE(channel.LastOpenFailed());
    ASSERT_TRUE(channel.LastOpenAskedEzusb());
    const std::string both = WindowsFailureReport(channel, channel.LastOpenAskedEzusb());
    EXPECT_THAT(both, HasSubstr("no board through either Windows driver\n  EZ-USB general-purpose "
                                "driver: "));
    EXPECT_THAT(both, HasSubstr("(ERROR_FILE_NOT_FOUND)\n  WinUSB: "));

    ezusbAsked.clear();
    EXPECT_EQ(channel.OpenDevice("WinUSB-0"), kInvalidDeviceHandle);
    EXPECT_THAT(ezusbAsked, IsEmpty());
    ASSERT_FALSE(channel.LastOpenAskedEzusb());
    const std::string winUsbAlone = WindowsFailureReport(channel, false);
    EXPECT_EQ(winUsbAlone, "WinUSB: " + std::string(WinUsbOpenFailureText(OpenFailure::kNoDevice)));
}

TEST_F(WindowsBoardsTest, NamesOfNoBoardOpenNothing) {
    BoardsOnBothDrivers();
    WindowsBoardChannel channel(EzusbCalls(), winusb_stand_in::StandInCalls());
    for (const char* name : {"WinUSB-", "WinUSB-x", "WinUSB-2", "winusb-0", "WinUSB-0 "}) {
        EXPECT_EQ(channel.OpenDevice(name), kInvalidDeviceHandle) << name;
        EXPECT_TRUE(channel.LastOpenFailed()) << name;
    }
    EXPECT_EQ(WindowsBoardChannel::WinUsbName("WinUSB-7"), "Ezusb-7");
    EXPECT_EQ(WindowsBoardChannel::WinUsbName("Ezusb-7"), "Ezusb-7");
    EXPECT_EQ(WinUsbBoardKey(3), "WinUSB-3");
}

}  // namespace
