#include "board/real/windows_boards.h"

#include <optional>
#include <string_view>

#include "board/fx2/fx2_ram_loader.h"
#include "board/usb_listing_text.h"

namespace {

constexpr std::string_view kUnknown = "unknown";
// How many device names of each driver are looked at.
constexpr unsigned kMaxBoards = 8;

BoardListing UnknownBoard(const std::string& key, WindowsDriver driver) {
    // The key is the board's place too: RealBoard opens it by that name.
    return {key,
            key,
            0,
            0,
            std::string(kUnknown),
            std::string(WindowsDriverName(driver)),
            std::string(kUnknown),
            {}};
}

// The boards that the EZ-USB driver opens as Ezusb-0, Ezusb-1, ...; it tells nothing of them.
void ListEzusbBoards(EzusbChannel& ezusb, std::vector<BoardListing>& boards) {
    for (unsigned n = 0; n < kMaxBoards; ++n) {
        const DeviceHandle handle = ezusb.OpenDevice(BoardName(n));
        if (handle == kInvalidDeviceHandle) {
            continue;
        }
        ezusb.CloseDevice(handle);
        boards.push_back(UnknownBoard(BoardName(n), WindowsDriver::kEzusb));
    }
}

// The boards bound to WinUSB, in its numbering, with what their descriptors say: one list of the
// port, as an open looks at it. Each is keyed by its number; WinUSB tells no blank FX2 from its
// list, so it numbers every device it lists.
void ListWinUsbBoards(WinUsbChannel& winUsb, std::vector<BoardListing>& boards) {
    std::vector<UsbListedBoard> listed;
    winUsb.ListBoards(listed);  // WinUsbPort::List never fails: a system without one lists none
    for (const UsbListedBoard& found : listed) {
        if (!found.number || *found.number >= kMaxBoards) {
            continue;
        }
        BoardListing board = UnknownBoard(WinUsbBoardKey(*found.number), WindowsDriver::kWinUsb);
        if (const std::optional<UsbBoardDescription>& described = found.description) {
            board.vendorId = described->vendor;
            board.productId = described->product;
            board.firmware = UsbFirmwareText({described->vendor, described->product},
                                             described->bootRom, described->bcdDevice);
            board.speed = UsbSpeedWord(described->speed);
            board.serial = described->serial;
        }
        boards.push_back(std::move(board));
    }
}

}  // namespace

std::vector<BoardListing> ListWindowsBoards(const Win32DeviceCalls& ezusbCalls,
                                            const WinUsbCalls& winUsbCalls) {
    std::vector<BoardListing> boards;
    EzusbChannel ezusb(ezusbCalls);
    ListEzusbBoards(ezusb, boards);
    WinUsbChannel winUsb(winUsbCalls);
    ListWinUsbBoards(winUsb, boards);
    return boards;
}

std::string WindowsFailureReport(const WindowsBoardChannel& channel, bool askedEzusb) {
    const WinUsbChannel& winUsb = channel.WinUsb();
    std::string report = std::string(WindowsDriverName(WindowsDriver::kWinUsb)) + ": " +
                         std::string(WinUsbOpenFailureText(winUsb.LastOpenFailure()));
    // A failed upload names its step; any other failure what Windows said, when it said it.
    const std::string detail = winUsb.LastOpenFailure() == OpenFailure::kUploadFailed
                                   ? std::string(Fx2LoadFailureText(winUsb.LastLoadFailure()))
                                   : std::string(winUsb.LastOpenDetail());
    if (!detail.empty()) {
        report += " (" + detail + ")";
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
