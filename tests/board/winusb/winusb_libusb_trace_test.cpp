// One run of the window, GET ID, PROG. and VERIFY, once on WinUsbChannel and once on
// LibusbChannel, each with its own virtual board behind its stand-in: what reaches the board,
// transfer by transfer, is the same on both; and so is a firmware load into a blank FX2. libusb's
// channel is compiled here against libusb.h with the stand-in of libusb, as in its own tests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "board/known_boards.h"
#include "board/libusb/libusb_channel.h"
#include "board/libusb/libusb_stand_in.h"
#include "board/winusb/winusb_channel.h"
#include "support/fx2_ram_hex.h"
#include "support/recording_host.h"
#include "ui/window_rig.h"
#include "winusb_stand_in.h"

namespace {

// One transfer as the board sees it: the SETUP packet and the OUT data stage of a control
// transfer, the endpoint and the bytes of a bulk one (sent, or how many came back).
std::string WireLine(const SetupPacket& setup, const std::vector<std::uint8_t>& sent) {
    char text[48];
    std::snprintf(text, sizeof text, "setup %02X %02X %04X %04X %04X", setup.bmRequestType,
                  setup.bRequest, setup.wValue, setup.wIndex, setup.wLength);
    std::string line(text);
    for (const std::uint8_t byte : sent) {
        std::snprintf(text, sizeof text, " %02X", byte);
        line += text;
    }
    return line;
}

std::string BulkLine(unsigned endpoint, const std::vector<std::uint8_t>& sent, unsigned received) {
    char text[32];
    std::snprintf(text, sizeof text, "bulk %02X", endpoint);
    std::string line(text);
    if ((endpoint & 0x80) != 0) {
        return line + " in " + std::to_string(received);
    }
    for (const std::uint8_t byte : sent) {
        std::snprintf(text, sizeof text, " %02X", byte);
        line += text;
    }
    return line;
}

std::vector<std::string> WinUsbWire() {
    std::vector<std::string> wire;
    for (const winusb_stand_in::Transfer& t : winusb_stand_in::TheBus().transfers) {
        wire.push_back(t.kind == winusb_stand_in::Kind::kControl
                           ? WireLine(t.setup, t.sent)
                           : BulkLine(t.pipeId, t.sent, static_cast<unsigned>(t.received.size())));
    }
    return wire;
}

std::vector<std::string> LibusbWire() {
    std::vector<std::string> wire;
    for (const usb_stand_in::Transfer& t : usb_stand_in::TheBus().transfers) {
        const bool outStage = (t.setup.bmRequestType & 0x80) == 0;
        wire.push_back(t.kind == usb_stand_in::Kind::kControl
                           ? WireLine(t.setup, outStage ? t.sent : std::vector<std::uint8_t>{})
                           : BulkLine(t.endpoint, t.sent, static_cast<unsigned>(t.transferred)));
    }
    return wire;
}

// The window on a channel, run through the same commands.
class WindowRun {
public:
    explicit WindowRun(DriverChannel& channel) : window(channel, host, view, panel) {}

    void Commands(const std::filesystem::path& dir) {
        window.Load();
        view.blockText = "00";
        const std::u8string path = dir.u8string();
        view.listPath.assign(path.begin(), path.end());
        view.selectedName = "image.hex";
        window.File1_Click();
        window.Command_GetID_Click();
        window.Command_Program_Click();
        window.Command_Verify_Click();
        window.Unload();
    }

    EventLog log;
    RecordingHost host;
    FakeView view;
    FakePanel panel{log};
    MainWindow window;
};

TEST(WinUsbAndLibusbTrace, TheBoardSeesTheSameSetupPacketsAndBulkDataOnBoth) {
    const std::filesystem::path dir = FreshDirectory("winusb_libusb_trace");
    std::vector<std::uint8_t> bytes(64);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x20});
    WriteHexFile(dir / "image.hex", {HexRecord(0x0080, bytes)});

    winusb_stand_in::ResetBus();
    VirtualBoard winUsbBoard;
    winusb_stand_in::Device winUsbDevice;
    winUsbDevice.board = &winUsbBoard;
    winusb_stand_in::TheBus().devices.push_back(winUsbDevice);
    std::string winUsbStatus;
    {
        WinUsbChannel channel(winusb_stand_in::StandInCalls());
        WindowRun run(channel);
        run.Commands(dir);
        winUsbStatus = run.panel.status;
        EXPECT_THAT(run.host.messages, testing::IsEmpty());
    }

    usb_stand_in::ResetBus();
    VirtualBoard libusbBoard;
    usb_stand_in::Device libusbDevice;
    libusbDevice.board = &libusbBoard;
    usb_stand_in::TheBus().devices.push_back(libusbDevice);
    std::string libusbStatus;
    {
        LibusbChannel channel;
        WindowRun run(channel);
        run.Commands(dir);
        libusbStatus = run.panel.status;
        EXPECT_THAT(run.host.messages, testing::IsEmpty());
    }

    const std::vector<std::string> winUsb = WinUsbWire();
    const std::vector<std::string> libusb = LibusbWire();
    EXPECT_GT(winUsb.size(), 10000u) << "a whole PROG. and VERIFY";
    ASSERT_EQ(winUsb.size(), libusb.size());
    for (std::size_t i = 0; i < winUsb.size(); ++i) {
        ASSERT_EQ(winUsb[i], libusb[i]) << "transfer " << i + 1;
    }
    EXPECT_EQ(winUsbStatus, "V-OK");
    EXPECT_EQ(libusbStatus, "V-OK");
    EXPECT_TRUE(std::equal(winUsbBoard.Flash().begin(), winUsbBoard.Flash().end(),
                           libusbBoard.Flash().begin()));
}

TEST(WinUsbAndLibusbTrace, AFirmwareLoadSendsTheSameRequestsOnBoth) {
    // Gaps, a run longer than one chunk, the end of code RAM and data RAM.
    const std::vector<Fx2RamSegment> image = {{0x0000, Fx2Pattern(5000, 0x31)},
                                              {0x3F00, Fx2Pattern(0x100, 0x32)},
                                              {0xE100, Fx2Pattern(0x100, 0x33)}};

    winusb_stand_in::ResetBus();
    VirtualBoard winUsbBoard;
    winusb_stand_in::TheBus().devices.push_back(winusb_stand_in::BootRomDevice());
    winusb_stand_in::Device winUsbReturned;
    winUsbReturned.id = kFirmwareBoard;
    winUsbReturned.board = &winUsbBoard;
    winusb_stand_in::TheBus().loadedBoard = winUsbReturned;
    {
        WinUsbChannel channel(winusb_stand_in::StandInCalls());
        channel.SetPause([](int) {});
        EXPECT_EQ(channel.LoadFirmware(image), OpenFailure::kNone);
    }

    usb_stand_in::ResetBus();
    VirtualBoard libusbBoard;
    auto libusbReturned = std::make_shared<usb_stand_in::Device>();
    libusbReturned->id = kFirmwareBoard;
    libusbReturned->board = &libusbBoard;
    usb_stand_in::TheBus().devices.push_back(usb_stand_in::BootRomDevice(libusbReturned));
    {
        LibusbChannel channel;
        channel.SetPause([](int milliseconds) { usb_stand_in::TheBus().nowMs += milliseconds; });
        EXPECT_EQ(channel.LoadFirmware(image), OpenFailure::kNone);
    }

    const std::vector<std::string> winUsb = WinUsbWire();
    EXPECT_GE(winUsb.size(), 2u + 2 * Fx2LoadChunks(image).size()) << "hold, chunks, release";
    EXPECT_EQ(winUsb, LibusbWire());
}

}  // namespace
