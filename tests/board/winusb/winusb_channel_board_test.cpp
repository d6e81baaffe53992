// WinUsbChannel under the real window, with the virtual board behind the stand-in devices: the
// same traffic, results and texts as on the in-process channel; the fatal path of a refused
// request; a board unplugged in the middle of PROG.; a bulk read that delivers fewer bytes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "board/winusb/winusb_channel.h"
#include "platform/messages.h"
#include "support/recording_host.h"
#include "ui/window_rig.h"
#include "winusb_stand_in.h"

namespace {

using winusb_stand_in::Device;
using winusb_stand_in::Kind;
using winusb_stand_in::Transfer;

// The real window on WinUsbChannel, logged like WindowRig's window on the in-process channel.
class WinUsbWindowRig {
public:
    bool Run(void (MainWindow::*handler)()) {
        try {
            (window.*handler)();
        } catch (const ProgramEnded&) {
            return true;
        }
        return false;
    }

    void SelectFile(const std::filesystem::path& directory, const std::string& name) {
        const std::u8string dir = directory.u8string();
        view.listPath.assign(dir.begin(), dir.end());
        view.selectedName = name;
        window.File1_Click();
    }

    EventLog log;
    WinUsbChannel usb{winusb_stand_in::StandInCalls()};
    LoggingChannel channel{usb, log};
    LoggingHost host{log};
    FakeView view;
    FakePanel panel{log};
    MainWindow window{channel, host, view, panel};
};

class WindowOnWinUsbTest : public testing::Test {
protected:
    WindowOnWinUsbTest() {
        winusb_stand_in::ResetBus();
        Device device;
        device.board = &board;
        winusb_stand_in::TheBus().devices.push_back(device);
    }
    static winusb_stand_in::Bus& TheBus() { return winusb_stand_in::TheBus(); }

    // The image file the commands load: 16 bytes at 0x0040.
    static std::filesystem::path ImageDirectory(const std::string& name) {
        const std::filesystem::path dir = FreshDirectory(name);
        std::vector<std::uint8_t> bytes(16);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x10});
        WriteHexFile(dir / "image.hex", {HexRecord(0x0040, bytes)});
        return dir;
    }

    // The number (1-based, over control and bulk) of the first transfer after `from` of `kind`.
    static std::uint32_t FirstAfter(std::size_t from, Kind kind) {
        const auto& all = TheBus().transfers;
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].kind == kind) {
                return static_cast<std::uint32_t>(i + 1);
            }
        }
        return 0;
    }

    VirtualBoard board;
};

TEST_F(WindowOnWinUsbTest, StartUpGetIdProgAndVerifyGiveTheResultsAndTextsOfTheInProcessChannel) {
    WindowRig reference;
    WinUsbWindowRig rig;
    const std::filesystem::path dir = ImageDirectory("winusb_window");

    reference.Start();
    ASSERT_FALSE(rig.Run(&MainWindow::Load));
    for (auto* both : {&reference.view, &rig.view}) {
        both->blockText = "01";
    }
    reference.SelectFile(dir, "image.hex");
    rig.SelectFile(dir, "image.hex");
    for (auto handler : {&MainWindow::Command_GetID_Click, &MainWindow::Command_RdBlk_Click,
                         &MainWindow::Command_Program_Click, &MainWindow::Command_Verify_Click}) {
        EXPECT_FALSE(reference.Run(handler));
        EXPECT_FALSE(rig.Run(handler));
        EXPECT_EQ(rig.window.AbortCode(), 0) << "the command ran to its end";
    }

    EXPECT_EQ(rig.log, reference.log) << "every call, result and text in the same order";
    EXPECT_EQ(rig.panel.status, reference.panel.status);
    EXPECT_EQ(rig.panel.data, reference.panel.data);
    EXPECT_EQ(rig.panel.status, "V-OK") << "VERIFY found the programmed image";
    EXPECT_TRUE(
        std::equal(board.Flash().begin(), board.Flash().end(), reference.board.Flash().begin()));
    EXPECT_GT(board.Counts().writeBlockCalls, 0u) << "the program reached the chip";
    EXPECT_THAT(rig.host.messages, testing::IsEmpty());
}

TEST_F(WindowOnWinUsbTest, ARefusedRequestShowsItsMessageClosesTheBoardOnceAndEnds) {
    WinUsbWindowRig rig;
    TheBus().faults.refuseAtTransfer = 2;  // the first write of PIO port 0 at start-up

    EXPECT_TRUE(rig.Run(&MainWindow::Load));

    EXPECT_THAT(rig.host.messages, testing::ElementsAre(RecordingHost::Message{
                                       std::string(messages::kWritePioPortFailed),
                                       std::string(messages::kBoardCaption)}));
    EXPECT_EQ(rig.host.endCount, 1);
    EXPECT_EQ(rig.host.endStatus, kExitBoardFailure);
    EXPECT_EQ(TheBus().transfers.size(), 2u) << "no retry, nothing after it";
    EXPECT_EQ(TheBus().frees, 1);
    EXPECT_EQ(TheBus().closes, 1);
    EXPECT_TRUE(TheBus().AllReturned());
}

TEST_F(WindowOnWinUsbTest, ABoardUnpluggedInTheMiddleOfProgEndsTheProgramOnce) {
    WinUsbWindowRig rig;
    const std::filesystem::path dir = ImageDirectory("winusb_unplug");
    ASSERT_FALSE(rig.Run(&MainWindow::Load));
    rig.SelectFile(dir, "image.hex");
    const std::size_t before = TheBus().transfers.size();
    // Well inside the blocks: PROG. makes thousands of transfers.
    TheBus().faults.vanishAtTransfer = static_cast<std::uint32_t>(before + 600);

    EXPECT_TRUE(rig.Run(&MainWindow::Command_Program_Click));

    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].caption, messages::kBoardCaption);
    EXPECT_EQ(rig.host.endCount, 1);
    EXPECT_EQ(rig.host.endStatus, kExitBoardFailure);
    EXPECT_NE(rig.panel.status, "DONE");
    const std::vector<Transfer> after(
        TheBus().transfers.begin() + static_cast<std::ptrdiff_t>(before + 599),
        TheBus().transfers.end());
    ASSERT_GE(after.size(), 1u);
    EXPECT_TRUE(
        std::all_of(after.begin(), after.end(), [](const Transfer& t) { return !t.result; }));
    EXPECT_EQ(after.back().kind, Kind::kControl) << "a refused request ends the command";
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const Transfer& t) { return t.kind == Kind::kControl; }),
              1)
        << "no request is tried again";
    EXPECT_EQ(TheBus().frees, 1);
    EXPECT_EQ(TheBus().closes, 1);
}

TEST_F(WindowOnWinUsbTest, ABulkReadThatDeliversFewerBytesIsReportedAsTheDriverGaveIt) {
    WinUsbWindowRig rig;
    ASSERT_FALSE(rig.Run(&MainWindow::Load));
    const std::size_t before = TheBus().transfers.size();
    ASSERT_FALSE(rig.Run(&MainWindow::Command_GetID_Click));
    ASSERT_EQ(rig.window.AbortCode(), 0);
    const std::uint32_t firstRead = FirstAfter(before, Kind::kBulkIn);
    ASSERT_GT(firstRead, 0u);
    ASSERT_EQ(TheBus().transfers[firstRead - 1].received.size(), 24u);

    // GET ID again, its first read one byte short: the same transfers up to that one.
    const std::size_t again = TheBus().transfers.size();
    const auto shortRead = static_cast<std::uint32_t>(again + firstRead - before);
    TheBus().faults.shortReadAtTransfer = shortRead;
    EXPECT_FALSE(rig.Run(&MainWindow::Command_GetID_Click));

    const Transfer& read = TheBus().transfers.at(shortRead - 1);
    EXPECT_EQ(read.kind, Kind::kBulkIn);
    EXPECT_EQ(read.received.size(), 23u) << "the count the driver gave";
    EXPECT_THAT(rig.host.messages,
                testing::ElementsAre(RecordingHost::Message{std::string(messages::kTransmitTimeout),
                                                            std::string(messages::kAppCaption)}))
        << "a short answer is a target that did not answer in time, as on every backend";
    EXPECT_EQ(rig.window.AbortCode(), 1);
    EXPECT_EQ(rig.host.endCount, 0) << "not fatal";
}

}  // namespace
