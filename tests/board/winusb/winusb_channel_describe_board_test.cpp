// WinUsbChannel::DescribeBoard, what `firmware info` reads on Windows: the device descriptor and
// strings as the board's firmware (in the loop) or the FX2's boot ROM answers them, the speed
// WinUSB reports; a string that cannot be read leaves its field empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/known_boards.h"
#include "board/winusb/winusb_channel.h"
#include "sim/fx2/fx2_board.h"
#include "sim/fx2/fx2_boot_rom.h"
#include "usb_identity.h"
#include "winusb_stand_in.h"

namespace {

using winusb_stand_in::Bus;
using winusb_stand_in::Device;
using Speed = UsbBoardDescription::Speed;

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

class WinUsbDescribeTest : public testing::Test {
protected:
    WinUsbDescribeTest() {
        winusb_stand_in::ResetBus();
        firmwareDevice.id = kFirmwareBoard;
        firmwareDevice.board = &board;
    }
    static Bus& TheBus() { return winusb_stand_in::TheBus(); }
    static std::size_t Add(Device device) {
        TheBus().devices.push_back(std::move(device));
        return TheBus().devices.size() - 1;
    }

    Fx2Board board;  // the firmware of firmware/ answers the descriptor requests
    Device firmwareDevice;
    WinUsbChannel channel{winusb_stand_in::StandInCalls()};
};

TEST_F(WinUsbDescribeTest, ARunningBoardIsDescribedAsItsFirmwareAnswers) {
    Add(firmwareDevice);

    const std::optional<UsbBoardDescription> described = channel.DescribeBoard("Ezusb-0");

    ASSERT_TRUE(described) << WinUsbOpenFailureText(channel.LastOpenFailure());
    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kNone);
    const auto device = board.DeviceDescriptor();  // what the host read at plug-in
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(described->vendor, Word(device, 8));
    EXPECT_EQ(described->product, Word(device, 10));
    EXPECT_EQ((UsbId{described->vendor, described->product}), kFirmwareBoard);
    EXPECT_EQ(described->bcdDevice, Word(device, 12));
    EXPECT_FALSE(described->bootRom);
    EXPECT_EQ(described->manufacturer, "Averlin");
    EXPECT_EQ(described->productName, "Averlin FX2LP programmer");
    EXPECT_EQ(described->serial, AVERLIN_USB_SERIAL);
    EXPECT_EQ(described->speed, Speed::kHigh);
    // The language the strings were asked in is the one string 0 lists.
    const auto& transfers = TheBus().transfers;
    ASSERT_EQ(transfers.size(), 5u) << "device, languages, three strings";
    for (std::size_t i = 2; i < transfers.size(); ++i) {
        EXPECT_EQ(transfers[i].setup.wIndex, Word(transfers[1].received, 2));
    }
    EXPECT_TRUE(TheBus().AllReturned());
    EXPECT_EQ(TheBus().frees, 1);
    EXPECT_EQ(TheBus().closes, 1);
}

TEST_F(WinUsbDescribeTest, ABlankBoardIsTheBootRomWithoutStringsWhenTheBoardNamedIsNotThere) {
    Device blank = winusb_stand_in::BootRomDevice();
    blank.speed = 1;  // WinUSB: full speed or below
    Add(firmwareDevice);
    Add(blank);

    // "Ezusb-2" is not there: the blank board (the one an open would load) is described.
    const std::optional<UsbBoardDescription> described = channel.DescribeBoard("Ezusb-2");

    ASSERT_TRUE(described) << WinUsbOpenFailureText(channel.LastOpenFailure());
    EXPECT_TRUE(described->bootRom);
    EXPECT_EQ(described->vendor, Word(kFx2BootRomDeviceDescriptor, 8));
    EXPECT_EQ(described->product, Word(kFx2BootRomDeviceDescriptor, 10));
    EXPECT_EQ(described->bcdDevice, Word(kFx2BootRomDeviceDescriptor, 12));
    EXPECT_EQ(described->manufacturer, "");
    EXPECT_EQ(described->productName, "");
    EXPECT_EQ(described->serial, "");
    EXPECT_EQ(described->speed, Speed::kFull);
    EXPECT_EQ(TheBus().createdPaths.back(), winusb_stand_in::PathOf(1));
    EXPECT_TRUE(TheBus().AllReturned());
    EXPECT_EQ(TheBus().frees, 1) << "only the blank board was opened";
}

TEST_F(WinUsbDescribeTest, TheBoardsAreNumberedAsAnOpenNumbersThem) {
    // Boards on Averlin's interface come first, those bound with Zadig after them.
    Add(winusb_stand_in::BootRomDevice());
    Add(firmwareDevice);

    const std::optional<UsbBoardDescription> first = channel.DescribeBoard("Ezusb-0");
    const std::optional<UsbBoardDescription> second = channel.DescribeBoard("Ezusb-1");
    const DeviceHandle opened = channel.OpenDevice("Ezusb-0");

    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->bootRom);
    EXPECT_EQ(first->serial, AVERLIN_USB_SERIAL);
    EXPECT_TRUE(second->bootRom);
    ASSERT_GE(opened, 0) << WinUsbOpenFailureText(channel.LastOpenFailure());
    EXPECT_THAT(TheBus().createdPaths,
                testing::ElementsAre(winusb_stand_in::PathOf(1), winusb_stand_in::PathOf(0),
                                     winusb_stand_in::PathOf(1)));
    channel.CloseDevice(opened);
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WinUsbDescribeTest, NothingWhenNeitherIsThere) {
    struct Case {
        const char* name;
        const char* board;
        bool addBoard;
        std::wstring service;
        OpenFailure failure;
    };
    const Case cases[] = {
        {"no device", "Ezusb-0", false, L"WinUSB", OpenFailure::kNoDevice},
        {"another board number", "Ezusb-1", true, L"WinUSB", OpenFailure::kNoDevice},
        {"not a board name", "Board-0", true, L"WinUSB", OpenFailure::kNoDevice},
        {"bound to another driver", "Ezusb-0", true, L"usbccgp", OpenFailure::kOtherDriver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winusb_stand_in::ResetBus();
        if (c.addBoard) {
            Device device = firmwareDevice;
            device.service = c.service;
            Add(device);
        }

        EXPECT_FALSE(channel.DescribeBoard(c.board).has_value());

        EXPECT_EQ(channel.LastOpenFailure(), c.failure);
        EXPECT_TRUE(TheBus().AllReturned());
        EXPECT_EQ(TheBus().frees, 0);
    }
}

TEST_F(WinUsbDescribeTest, AStringThatCannotBeReadStaysEmptyAndTheRestIsDescribed) {
    struct Case {
        const char* name;
        std::uint32_t refuse;  // 1 device, 2 languages, 3 maker, 4 product, 5 serial
        bool described;
        std::string manufacturer;
        std::string productName;
        std::string serial;
    };
    const Case cases[] = {
        {"device descriptor", 1, false, "", "", ""},
        {"languages", 2, true, "", "", ""},
        {"maker", 3, true, "", "Averlin FX2LP programmer", AVERLIN_USB_SERIAL},
        {"product", 4, true, "Averlin", "", AVERLIN_USB_SERIAL},
        {"serial", 5, true, "Averlin", "Averlin FX2LP programmer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winusb_stand_in::ResetBus();
        Add(firmwareDevice);
        TheBus().faults.refuseAtTransfer = c.refuse;

        const std::optional<UsbBoardDescription> described = channel.DescribeBoard("Ezusb-0");

        ASSERT_EQ(described.has_value(), c.described);
        if (described) {
            EXPECT_EQ((UsbId{described->vendor, described->product}), kFirmwareBoard);
            EXPECT_EQ(described->manufacturer, c.manufacturer);
            EXPECT_EQ(described->productName, c.productName);
            EXPECT_EQ(described->serial, c.serial);
            EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kNone);
        } else {
            EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kUsbFailure);
            EXPECT_EQ(channel.LastOpenDetail(), "ERROR_GEN_FAILURE");
        }
        EXPECT_TRUE(TheBus().AllReturned());
        EXPECT_EQ(TheBus().frees, 1);
        EXPECT_EQ(TheBus().closes, 1);
    }
}

TEST_F(WinUsbDescribeTest, TheSpeedIsWhatWinUsbCanTellOfAnFx2) {
    struct Case {
        UCHAR reported;
        bool queryFails;
        Speed speed;
    };
    const Case cases[] = {
        // 1 is "full speed or below", and an FX2 has no low speed; 2 (the header's FullSpeed) as
        // named.
        {LowSpeed, false, Speed::kFull},         {FullSpeed, false, Speed::kFull},
        {HighSpeed, false, Speed::kHigh},        {0, false, Speed::kUnknown},
        {HighSpeed + 1, false, Speed::kUnknown}, {HighSpeed, true, Speed::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.reported});
        winusb_stand_in::ResetBus();
        Device device = firmwareDevice;
        device.speed = c.reported;
        Add(device);
        TheBus().faults.speedUnknown = c.queryFails;

        const std::optional<UsbBoardDescription> described = channel.DescribeBoard("Ezusb-0");

        ASSERT_TRUE(described);
        EXPECT_EQ(described->speed, c.speed);
    }
}

}  // namespace
