#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/usb/usb_board_channel.h"
#include "board/usb_id.h"

// The programmer boards on the bus as the libusb channel lists them, for a front end that lists
// them or lets the user pick one: every device with a board ID of the build (the firmware's own
// first) and every FX2 that answers from its boot ROM.

struct UsbBoardFound {
    // Its serial number when it has one that no other board found shares, else its port path;
    // the same board keeps its key from one search to the next while it stays plugged in.
    std::string key;
    std::string serial;  // its serial number string; empty when it has none or it was not read
    std::string portPath;
    UsbId id{};
    bool bootRom = false;           // no firmware yet: the FX2's boot ROM answers
    std::uint16_t deviceVersion{};  // bcdDevice
    std::string speed;              // "low", "full", "high", "super", "super+" or "unknown"
};

// The boards and boot ROMs of one list of the channel's port (UsbBoardChannel::ListBoards), in
// its order, each serial number read from the board; one that cannot be opened (another user's)
// is keyed by its port path. `error` gets the port's name of the failure when it cannot list; the
// list is empty then.
std::vector<UsbBoardFound> ListUsbBoards(UsbBoardChannel& channel, std::string& error);

// The firmware as a listing names it: "Averlin firmware 0.1.0" (from bcdDevice) at the
// firmware's own ID, "firmware with bcdDevice 0x0001" at another board ID, or the boot ROM.
std::string UsbFirmwareText(const UsbBoardFound& board);
