// A blank FX2 bound to WinUSB: WinUsbChannel's open loads the firmware through the boot ROM with
// the requests every channel forms, waits for the board to come back and opens it; each way it can
// fail is named.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/fx2/fx2_ram_loader.h"
#include "board/winusb/winusb_channel.h"
#include "support/fx2_ram_hex.h"
#include "winusb_stand_in.h"

namespace {

using testing::ElementsAre;
using winusb_stand_in::Device;
using winusb_stand_in::Kind;

class RecordingObserver final : public Fx2UploadObserver {
public:
    void UploadStarted() override { events.push_back("started"); }
    void WaitingForBoard(int) override { ++waits; }
    void UploadEnded(OpenFailure result, Fx2LoadFailure /*load*/) override {
        ended.push_back(result);
    }
    std::vector<std::string> events;
    std::vector<OpenFailure> ended;
    int waits = 0;
};

class WinUsbUploadTest : public testing::Test {
protected:
    WinUsbUploadTest() {
        winusb_stand_in::ResetBus();
        TheBus().devices.push_back(winusb_stand_in::BootRomDevice());
        Device loaded;  // the firmware's device, on Averlin's GUID
        loaded.board = &board;
        TheBus().loadedBoard = loaded;
        image = {{0x0000, Fx2Pattern(5000, 0x11)}, {0xE000, Fx2Pattern(64, 0x42)}};
        channel.SetFirmware(&image);
        channel.SetUploadObserver(&observer);
        channel.SetPause([this](int milliseconds) { paused += milliseconds; });
    }
    static winusb_stand_in::Bus& TheBus() { return winusb_stand_in::TheBus(); }

    VirtualBoard board;
    std::vector<Fx2RamSegment> image;
    RecordingObserver observer;
    int paused = 0;
    WinUsbChannel channel{winusb_stand_in::StandInCalls()};
};

TEST_F(WinUsbUploadTest, ABlankBoardIsLoadedAndOpenedOnceItIsBack) {
    const DeviceHandle handle = channel.OpenDevice("Ezusb-0");

    ASSERT_GE(handle, 0) << WinUsbOpenFailureText(channel.LastOpenFailure());
    const Device& blank = TheBus().devices[0];
    for (const Fx2RamSegment& segment : image) {
        EXPECT_TRUE(std::equal(segment.bytes.begin(), segment.bytes.end(),
                               blank.ram.begin() + segment.address))
            << "the image is in RAM at " << segment.address;
    }
    EXPECT_FALSE(blank.present) << "the boot ROM left the bus";
    // The requests as every channel forms them: CPUCS held first, released last.
    const auto& transfers = TheBus().transfers;
    ASSERT_GE(transfers.size(), 4u);
    EXPECT_EQ(transfers.front().setup.bmRequestType, 0x40);
    EXPECT_EQ(transfers.front().setup.bRequest, kFx2LoadRequest);
    EXPECT_EQ(transfers.front().setup.wValue, kFx2Cpucs);
    EXPECT_EQ(transfers.front().sent, std::vector<std::uint8_t>{kFx2CpucsReset});
    EXPECT_EQ(transfers.back().setup.wValue, kFx2Cpucs);
    EXPECT_EQ(transfers.back().sent, std::vector<std::uint8_t>{0});
    for (const auto& t : transfers) {
        EXPECT_LE(t.setup.wLength, kFx2LoadChunkBytes);
    }
    EXPECT_THAT(observer.events, ElementsAre("started"));
    EXPECT_THAT(observer.ended, ElementsAre(OpenFailure::kNone));

    // The board that came back is the one opened: its requests reach the firmware.
    std::uint8_t answer[2] = {};
    std::uint32_t bytes = 0;
    EXPECT_NE(channel.VendorRequest(handle, 1, 0, 0x00, 0x8955, 0, answer, 2, bytes), 0);
    EXPECT_EQ(board.OperatingMode(), 0x8955);
    channel.CloseDevice(handle);
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WinUsbUploadTest, WithoutTheFirmwareBuiltInNothingIsWritten) {
    channel.SetFirmware(nullptr);

    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), kInvalidDeviceHandle);

    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kFirmwareNotBuiltIn);
    EXPECT_TRUE(TheBus().transfers.empty());
    EXPECT_THAT(observer.ended, ElementsAre(OpenFailure::kFirmwareNotBuiltIn));
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WinUsbUploadTest, AChunkNotTakenLeavesTheCpuHeldAndSaysWhichStep) {
    TheBus().faults.refuseAtTransfer = 2;  // the first chunk of the image

    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), kInvalidDeviceHandle);

    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kUploadFailed);
    EXPECT_EQ(channel.LastLoadFailure(), Fx2LoadFailure::kWriteRefused);
    EXPECT_EQ(channel.LastOpenDetail(), "") << "the step is LastLoadFailure()'s";
    EXPECT_TRUE(TheBus().devices[0].cpuHeld) << "a half-loaded image never runs";
    EXPECT_TRUE(TheBus().devices[0].present);
    EXPECT_EQ(paused, 0) << "nothing to wait for";
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WinUsbUploadTest, ABoardThatNeverComesBackIsNamedAfterTheWaitsLimit) {
    TheBus().loadedBoard.reset();

    EXPECT_EQ(channel.OpenDevice("Ezusb-0"), kInvalidDeviceHandle);

    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kBoardNotBack);
    EXPECT_GE(paused, WinUsbChannel::kReenumerationTiming.limitMilliseconds);
    EXPECT_GT(observer.waits, 0);
    EXPECT_THAT(observer.ended, ElementsAre(OpenFailure::kBoardNotBack));
    EXPECT_TRUE(TheBus().AllReturned());
}

}  // namespace
