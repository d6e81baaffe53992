// averlin-cli firmware on Windows, on stand-ins of both drivers: info and load through WinUSB,
// naming the driver; with the board on the EZ-USB driver, info names it and load is refused,
// both saying what helps; a load with --board only into the board it would take; the EEPROM's
// sub-words on the board of the key, through whichever driver has it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "board/fx2/fx2_ram_loader.h"
#include "board/known_boards.h"
#include "board/real/windows_boards.h"
#include "board/real/windows_firmware_board.h"
#include "board/winusb/windows_board_channel.h"
#include "cli/firmware/firmware_run.h"
#include "ezusb_devices.h"
#include "sim/fx2/fx2_board.h"
#include "support/fx2_ram_hex.h"
#include "winusb_stand_in.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

class WindowsFirmwareTest : public testing::Test {
protected:
    WindowsFirmwareTest() {
        winusb_stand_in::ResetBus();
        ezusb_devices::Reset();
        running.id = kFirmwareBoard;
        running.board = &firmware;
    }
    static winusb_stand_in::Bus& TheBus() { return winusb_stand_in::TheBus(); }

    // `firmware WORDS...` on the board of `key`, as averlin-cli --board KEY runs it.
    CaughtFirmwareRun Run(const std::vector<std::string>& words, const std::string& key = {}) {
        WindowsBoardChannel channel(ezusb_devices::Calls(), winusb_stand_in::StandInCalls());
        channel.WinUsb().SetPause([](int milliseconds) { TheBus().nowMs += milliseconds; });
        NamedBoardChannel named(channel, key);
        WindowsFirmwareBoard board(channel, named, key);
        CaughtFirmwareRun run = RunFirmware(words, board);
        EXPECT_TRUE(TheBus().AllReturned());
        EXPECT_EQ(ezusb_devices::held, 0);
        return run;
    }

    static std::size_t LoadRequests() {
        return static_cast<std::size_t>(
            std::count_if(TheBus().transfers.begin(), TheBus().transfers.end(),
                          [](const auto& t) { return t.setup.bRequest == kFx2LoadRequest; }));
    }

    // A RAM image in a file, for `load FILE`.
    static std::string ImageFile(const std::vector<Fx2RamSegment>& image) {
        const auto path = std::filesystem::temp_directory_path() / "averlin-windows-load.ihx";
        std::ofstream(path, std::ios::binary) << Fx2HexOf(image, 16);
        return path.string();
    }

    Fx2Board firmware;  // the firmware's model answers descriptors and requests
    winusb_stand_in::Device running;
};

TEST_F(WindowsFirmwareTest, InfoOnWinUsbNamesTheDriverAndTheDescriptors) {
    ezusb_devices::present = {"\\\\.\\Ezusb-0"};  // a board on the other driver too
    TheBus().devices = {winusb_stand_in::Device{}, running};

    const CaughtFirmwareRun run = Run({"info"}, "WinUSB-1");

    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.err;
    EXPECT_THAT(run.out, StartsWith("driver:    WinUSB\n"
                                    "board:     1209:0001 Averlin FX2LP programmer (Averlin)\n"
                                    "firmware:  version "));
    EXPECT_THAT(run.out, HasSubstr("\nspeed:     high speed (480 Mbit/s)\n"));
    EXPECT_THAT(ezusb_devices::asked, IsEmpty()) << "WinUSB-1 is WinUSB's alone";
    EXPECT_EQ(TheBus().createdPaths.back(), winusb_stand_in::PathOf(1));
}

TEST_F(WindowsFirmwareTest, OnTheEzusbDriverInfoNamesItAndLoadIsRefusedSayingWhatHelps) {
    ezusb_devices::present = {"\\\\.\\Ezusb-0"};
    TheBus().devices = {winusb_stand_in::BootRomDevice()};  // WinUSB is not asked

    const CaughtFirmwareRun info = Run({"info"});
    EXPECT_EQ(info.status, ExitStatus::kBoardFailure);
    EXPECT_EQ(info.out, "driver:    EZ-USB general-purpose driver\n");
    EXPECT_THAT(info.err, StartsWith("averlin-cli: firmware info: the board is on the EZ-USB "
                                     "general-purpose driver, which reads no USB descriptors"));
    EXPECT_THAT(info.err, HasSubstr("bind WinUSB to the board with Zadig"));

    const CaughtFirmwareRun load = Run({"load", ImageFile({{0x0000, Fx2Pattern(64, 1)}})});
    EXPECT_EQ(load.status, ExitStatus::kBoardFailure);
    EXPECT_THAT(load.out, IsEmpty());
    EXPECT_THAT(load.err, StartsWith("averlin-cli: firmware load: the board is on the EZ-USB "
                                     "general-purpose driver, through which Averlin loads no "
                                     "firmware: bind WinUSB to the board with Zadig"));
    EXPECT_THAT(TheBus().createdPaths, IsEmpty()) << "nothing was asked of WinUSB";
    EXPECT_TRUE(TheBus().devices[0].present) << "the blank board was not loaded";
}

TEST_F(WindowsFirmwareTest, LoadPutsTheImageIntoTheBlankBoardOnWinUsbAndWaitsForIt) {
    TheBus().devices = {winusb_stand_in::BootRomDevice()};
    TheBus().loadedBoard = running;
    const std::vector<Fx2RamSegment> image = {{0x0000, Fx2Pattern(300, 7)}};

    const CaughtFirmwareRun run = Run({"load", ImageFile(image)});

    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.err;
    EXPECT_EQ(run.out, "firmware loaded; the board is back\n");
    const winusb_stand_in::Device& blank = TheBus().devices[0];
    EXPECT_TRUE(std::equal(image[0].bytes.begin(), image[0].bytes.end(), blank.ram.begin()));
    EXPECT_FALSE(blank.present) << "the boot ROM left the bus";
    EXPECT_EQ(TheBus().devices.size(), 2u) << "the board came back";
}

TEST_F(WindowsFirmwareTest, LoadWithABoardKeyTakesOnlyTheBoardTheLoadWouldTake) {
    TheBus().devices = {running, winusb_stand_in::BootRomDevice()};  // the blank one is WinUSB-1
    const std::string file = ImageFile({{0x0000, Fx2Pattern(64, 1)}});

    const CaughtFirmwareRun run = Run({"load", file}, "WinUSB-0");

    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_EQ(run.err,
              "averlin-cli: firmware load: on WinUSB the firmware goes into the first blank "
              "board, else the first board: that is WinUSB-1, not WinUSB-0\n");
    EXPECT_EQ(LoadRequests(), 0u);

    TheBus().loadedBoard = running;
    const CaughtFirmwareRun taken = Run({"load", file}, "WinUSB-1");
    EXPECT_EQ(taken.status, ExitStatus::kSuccess) << taken.err;
    EXPECT_GT(LoadRequests(), 0u);
}

TEST_F(WindowsFirmwareTest, WithoutABoardEachDriversReasonIsGiven) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"info"}, std::vector<std::string>{"eeprom-write"}}) {
        const CaughtFirmwareRun run = Run(words);
        EXPECT_EQ(run.status, ExitStatus::kBoardFailure) << words[0];
        EXPECT_THAT(run.out, IsEmpty()) << words[0];
        EXPECT_THAT(run.err, HasSubstr("no board through either Windows driver\n"
                                       "  EZ-USB general-purpose driver: "))
            << words[0];
        EXPECT_THAT(run.err, HasSubstr("\n  WinUSB: ")) << words[0];
    }
}

TEST_F(WindowsFirmwareTest, EepromReadWorksOnTheBoardOfTheKeyThroughWinUsb) {
    ezusb_devices::present = {"\\\\.\\Ezusb-0"};
    TheBus().devices = {running};
    const auto file = std::filesystem::temp_directory_path() / "averlin-windows-eeprom.iic";
    std::filesystem::remove(file);

    const CaughtFirmwareRun run = Run({"eeprom-read", file.string()}, "WinUSB-0");

    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.err;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_THAT(ezusb_devices::asked, IsEmpty());
    EXPECT_GT(TheBus().transfers.size(), 0u) << "the requests went to the WinUSB board";
    std::filesystem::remove(file);
}

}  // namespace
