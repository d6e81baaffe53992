// WinUsbChannel::LoadFirmware, what `firmware load` runs on Windows: a blank FX2 bound to WinUSB is
// taken before a running board, the image goes in and is read back with the requests of every
// channel, and the board is waited for as at open; each way it can fail is named, and every handle
// taken is given back once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/fx2/fx2_ram_loader.h"
#include "board/known_boards.h"
#include "board/winusb/winusb_channel.h"
#include "support/fx2_ram_hex.h"
#include "winusb_stand_in.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using winusb_stand_in::Bus;
using winusb_stand_in::Device;
using winusb_stand_in::PathOf;

class RecordingObserver final : public Fx2UploadObserver {
public:
    void UploadStarted() override { events.push_back("started"); }
    void WaitingForBoard(int) override { ++waits; }
    void UploadEnded(OpenFailure result, Fx2LoadFailure load) override {
        events.push_back("ended");
        ended.push_back(result);
        loads.push_back(load);
    }
    std::vector<std::string> events;
    std::vector<OpenFailure> ended;
    std::vector<Fx2LoadFailure> loads;
    int waits = 0;
};

// The firmware's board on Averlin's GUID, with a board behind it.
Device FirmwareDevice(VirtualBoard* board) {
    Device device;
    device.id = kFirmwareBoard;
    device.board = board;
    return device;
}

bool HoldsImage(const Device& device, const std::vector<Fx2RamSegment>& image) {
    return std::all_of(image.begin(), image.end(), [&](const Fx2RamSegment& segment) {
        return std::equal(segment.bytes.begin(), segment.bytes.end(),
                          device.ram.begin() + segment.address);
    });
}

class WinUsbLoadFirmwareTest : public testing::Test {
protected:
    WinUsbLoadFirmwareTest() {
        winusb_stand_in::ResetBus();
        TheBus().loadedBoard = FirmwareDevice(&returned);
        channel.SetUploadObserver(&observer);
        channel.SetPause([this](int milliseconds) {
            paused += milliseconds;
            TheBus().nowMs += milliseconds;
        });
    }
    static Bus& TheBus() { return winusb_stand_in::TheBus(); }
    static std::size_t Add(Device device) {
        TheBus().devices.push_back(std::move(device));
        return TheBus().devices.size() - 1;
    }

    VirtualBoard returned;
    VirtualBoard running;
    // Three chunks: 4096 and 904 bytes of code RAM, 64 of data RAM; so the transfers are the hold
    // (1), three writes (2-4), three reads back (5-7) and the release (8).
    const std::vector<Fx2RamSegment> image = {{0x0000, Fx2Pattern(5000, 0x11)},
                                              {0xE000, Fx2Pattern(64, 0x42)}};
    RecordingObserver observer;
    int paused = 0;
    WinUsbChannel channel{winusb_stand_in::StandInCalls()};
};

TEST_F(WinUsbLoadFirmwareTest, ABlankBoardIsTakenBeforeARunningOneAndComesBackLoaded) {
    Device board = FirmwareDevice(&running);
    board.fx2Core = true;
    const std::size_t runningAt = Add(board);
    const std::size_t blankAt = Add(winusb_stand_in::BootRomDevice());
    TheBus().loadedBoardBackAfterMs = 300;

    EXPECT_EQ(channel.LoadFirmware(image), OpenFailure::kNone);

    EXPECT_EQ(channel.LastOpenFailure(), OpenFailure::kNone);
    EXPECT_EQ(channel.LastLoadFailure(), Fx2LoadFailure::kNone);
    const Device& blank = TheBus().devices[blankAt];
    EXPECT_TRUE(HoldsImage(blank, image));
    EXPECT_FALSE(blank.cpuHeld);
    EXPECT_FALSE(blank.present) << "the boot ROM left the bus";
    EXPECT_TRUE(TheBus().devices[runningAt].present) << "the running board was left alone";
    EXPECT_TRUE(std::all_of(TheBus().devices[runningAt].ram.begin(),
                            TheBus().devices[runningAt].ram.end(), [](auto b) { return b == 0; }));
    ASSERT_EQ(TheBus().transfers.size(), 8u);
    EXPECT_GE(paused, 300) << "waited for the board to come back";
    EXPECT_THAT(observer.events, ElementsAre("started", "ended"));
    EXPECT_THAT(observer.ended, ElementsAre(OpenFailure::kNone));
    EXPECT_GT(observer.waits, 0);
    // The board that came back was tried, and nothing stays open.
    EXPECT_EQ(TheBus().createdPaths.back(), PathOf(TheBus().devices.size() - 1));
    EXPECT_TRUE(TheBus().AllReturned());
    EXPECT_EQ(TheBus().frees, 2) << "the running board looked at, the blank one loaded";
    EXPECT_EQ(TheBus().frees + 1, TheBus().closes) << "the returned board opened for a try";
}

TEST_F(WinUsbLoadFirmwareTest, WithoutABlankBoardTheRunningOneIsLoadedAndItsSamePathWaitedFor) {
    // Windows names the device by its serial number: the board comes back under its old path.
    Device board = FirmwareDevice(&running);
    board.fx2Core = true;
    board.instance = L"0001";
    Add(board);
    TheBus().loadedBoard->instance = L"0001";
    TheBus().loadedBoardBackAfterMs = 500;

    EXPECT_EQ(channel.LoadFirmware(image), OpenFailure::kNone);

    ASSERT_EQ(TheBus().devices.size(), 2u);
    EXPECT_EQ(PathOf(0), PathOf(1));
    EXPECT_TRUE(HoldsImage(TheBus().devices[0], image)) << "written over the running firmware";
    EXPECT_FALSE(TheBus().devices[0].present);
    EXPECT_TRUE(TheBus().devices[1].present);
    EXPECT_GE(paused, 500) << "not taken for back while it was still the old board";
    EXPECT_LT(paused, WinUsbChannel::kReenumerationTiming.limitMilliseconds);
    EXPECT_THAT(observer.ended, ElementsAre(OpenFailure::kNone));
    EXPECT_EQ(running.Counts().vendorRequests, 0u) << "the load request is the FX2 core's";
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WinUsbLoadFirmwareTest, NothingToLoadIsNamedAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::vector<Device> devices;
        OpenFailure failure;
        std::string detail;
    };
    Device otherDriver = winusb_stand_in::BootRomDevice();
    otherDriver.service = L"CYUSB3";
    Device denied = winusb_stand_in::BootRomDevice();
    denied.createError = ERROR_ACCESS_DENIED;
    const Case cases[] = {
        {"no device", {}, OpenFailure::kNoDevice, ""},
        {"bound to another driver", {otherDriver}, OpenFailure::kOtherDriver, "driver CYUSB3"},
        {"open by another program", {denied}, OpenFailure::kAccessDenied, "ERROR_ACCESS_DENIED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winusb_stand_in::ResetBus();
        TheBus().devices = c.devices;
        observer = {};

        EXPECT_EQ(channel.LoadFirmware(image), c.failure);

        EXPECT_EQ(channel.LastOpenFailure(), c.failure);
        EXPECT_EQ(channel.LastOpenDetail(), c.detail);
        EXPECT_THAT(TheBus().transfers, IsEmpty());
        EXPECT_THAT(observer.events, ElementsAre("ended")) << "nothing started";
        EXPECT_THAT(observer.ended, ElementsAre(c.failure));
        EXPECT_TRUE(TheBus().AllReturned());
    }
}

TEST_F(WinUsbLoadFirmwareTest, AFailedStepIsNamedTheCpuStaysHeldAndTheBoardIsFreedOnce) {
    struct Case {
        Fx2LoadFailure step;
        std::uint32_t refuse;
        std::uint32_t flip;
    };
    const Case cases[] = {
        {Fx2LoadFailure::kResetRefused, 1, 0},   {Fx2LoadFailure::kWriteRefused, 3, 0},
        {Fx2LoadFailure::kReadBackFailed, 6, 0}, {Fx2LoadFailure::kReadBackDiffers, 0, 5},
        {Fx2LoadFailure::kReleaseRefused, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Fx2LoadFailureText(c.step)));
        winusb_stand_in::ResetBus();
        TheBus().loadedBoard = FirmwareDevice(&returned);
        Add(winusb_stand_in::BootRomDevice());
        TheBus().faults.refuseAtTransfer = c.refuse;
        TheBus().faults.flipBitAtTransfer = c.flip;
        observer = {};
        paused = 0;
        const bool heldBefore = c.step != Fx2LoadFailure::kResetRefused;

        EXPECT_EQ(channel.LoadFirmware(image), OpenFailure::kUploadFailed);

        EXPECT_EQ(channel.LastLoadFailure(), c.step);
        EXPECT_EQ(channel.LastOpenDetail(), "") << "the step is LastLoadFailure()'s";
        EXPECT_EQ(TheBus().devices[0].cpuHeld, heldBefore) << "a half-loaded image never runs";
        EXPECT_TRUE(TheBus().devices[0].present);
        EXPECT_EQ(TheBus().devices.size(), 1u);
        EXPECT_EQ(paused, 0) << "nothing to wait for";
        EXPECT_THAT(observer.events, ElementsAre("started", "ended"));
        EXPECT_THAT(observer.loads, ElementsAre(c.step));
        EXPECT_TRUE(TheBus().AllReturned());
        EXPECT_EQ(TheBus().frees, 1);
        EXPECT_EQ(TheBus().closes, 1);
    }
}

TEST_F(WinUsbLoadFirmwareTest, ABoardThatIsNotBackOrMayNotBeOpenedIsNamedAfterTheWait) {
    struct Case {
        const char* name;
        bool comesBack;
        OpenFailure failure;
        std::string detail;
        int waitedAtLeast;
    };
    const Case cases[] = {
        {"never back", false, OpenFailure::kBoardNotBack, "",
         WinUsbChannel::kReenumerationTiming.limitMilliseconds},
        {"back, but another program has it", true, OpenFailure::kAccessDenied,
         "ERROR_ACCESS_DENIED", WinUsbChannel::kReenumerationTiming.accessGraceMilliseconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winusb_stand_in::ResetBus();
        Add(winusb_stand_in::BootRomDevice());
        TheBus().loadedBoard.reset();
        if (c.comesBack) {
            TheBus().loadedBoard = FirmwareDevice(&returned);
            TheBus().loadedBoard->createError = ERROR_ACCESS_DENIED;
        }
        observer = {};
        paused = 0;

        EXPECT_EQ(channel.LoadFirmware(image), c.failure);

        EXPECT_EQ(channel.LastOpenDetail(), c.detail);
        EXPECT_EQ(channel.LastLoadFailure(), Fx2LoadFailure::kNone) << "the load itself went well";
        EXPECT_TRUE(HoldsImage(TheBus().devices[0], image));
        EXPECT_GE(paused, c.waitedAtLeast);
        EXPECT_GT(observer.waits, 0);
        EXPECT_THAT(observer.ended, ElementsAre(c.failure));
        EXPECT_TRUE(TheBus().AllReturned());
        EXPECT_EQ(TheBus().frees, 1);
    }
}

}  // namespace
