#include "board/libusb/libusb_boards.h"

#include <map>

#include "board/usb_listing_text.h"

std::vector<UsbBoardFound> ListUsbBoards(UsbBoardChannel& channel, std::string& error) {
    std::vector<UsbListedBoard> listed;
    if (!channel.ListBoards(listed)) {
        error = std::string(channel.LastOpenDetail());
        return {};
    }
    std::vector<UsbBoardFound> found;
    for (const UsbListedBoard& board : listed) {
        // libusb reads every descriptor without an open; one it cannot read names no board.
        if (!board.description) {
            continue;
        }
        const UsbBoardDescription& d = *board.description;
        found.push_back({{},
                         d.serial,
                         board.portPath,
                         {d.vendor, d.product},
                         d.bootRom,
                         d.bcdDevice,
                         std::string(UsbSpeedWord(d.speed))});
    }
    // A serial number keys its board only when it tells that board from the others: boards
    // built from the same firmware image share its serial until each is given its own.
    std::map<std::string, int> uses;
    for (const UsbBoardFound& board : found) {
        ++uses[board.serial];
    }
    for (UsbBoardFound& board : found) {
        const bool ownSerial = !board.serial.empty() && uses[board.serial] == 1;
        board.key = ownSerial ? board.serial : board.portPath;
    }
    return found;
}

std::string UsbFirmwareText(const UsbBoardFound& board) {
    return UsbFirmwareText(board.id, board.bootRom, board.deviceVersion);
}
