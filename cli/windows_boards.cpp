#include "cli/windows_boards.h"

#include <string_view>

namespace {

constexpr std::string_view kUnknown = "unknown";
// How many device names of each driver are looked at.
constexpr unsigned kMaxBoards = 8;

void AddBoard(std::vector<BoardListing>& boards, const std::string& key, WindowsDriver driver) {
    // The key is the board's place too: RealBoard opens it by that name.
    boards.push_back({key, key, 0, 0, std::string(kUnknown), std::string(WindowsDriverName(driver)),
                      std::string(kUnknown)});
}

// The boards that `channel` opens as Ezusb-0, Ezusb-1, ..., listed under the keys `keyOf` gives.
template <typename KeyOf>
void ListOpenedBoards(DriverChannel& channel, WindowsDriver driver, KeyOf keyOf,
                      std::vector<BoardListing>& boards) {
    for (unsigned n = 0; n < kMaxBoards; ++n) {
        const DeviceHandle handle = channel.OpenDevice(BoardName(n));
        if (handle == kInvalidDeviceHandle) {
            continue;
        }
        channel.CloseDevice(handle);
        AddBoard(boards, keyOf(n), driver);
    }
}

}  // namespace

std::vector<BoardListing> ListWindowsBoards(const Win32DeviceCalls& ezusbCalls,
                                            const WinUsbCalls& winUsbCalls) {
    std::vector<BoardListing> boards;
    EzusbChannel ezusb(ezusbCalls);
    ListOpenedBoards(ezusb, WindowsDriver::kEzusb, BoardName, boards);
    WinUsbChannel winUsb(winUsbCalls);
    ListOpenedBoards(winUsb, WindowsDriver::kWinUsb, WinUsbBoardKey, boards);
    return boards;
}

std::string WindowsFailureReport(const WindowsBoardChannel& channel, bool askedEzusb) {
    const WinUsbChannel& winUsb = channel.WinUsb();
    std::string report = std::string(WindowsDriverName(WindowsDriver::kWinUsb)) + ": " +
                         std::string(WinUsbOpenFailureText(winUsb.LastOpenFailure()));
    if (!winUsb.LastOpenDetail().empty()) {
        report += " (" + std::string(winUsb.LastOpenDetail()) + ")";
    }
    if (!askedEzusb) {
        return report;
    }
    const EzusbChannel& ezusb = channel.Ezusb();
    return "no board through either Windows driver\n  " +
           std::string(WindowsDriverName(WindowsDriver::kEzusb)) + ": " +
           std::string(EzusbOpenFailureText(ezusb.LastOpenFailure())) + " (" +
           std::string(ezusb.LastOpenWindowsError()) + ")\n  " + report;
}
