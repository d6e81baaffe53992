#pragma once

// What averlin-cli doctor needs of a board beyond its channel, real or virtual: the real board's
// side is board/real/firmware_doctor_board.h, the virtual board's sim/doctor/.

#include <optional>
#include <string>

#include "board/driver_channel.h"
#include "board/usb_board_description.h"

// Which firmware answers, as far as the program can tell from the board's IDs.
enum class DoctorFirmware { kAverlin, kVirtualModel, kOther };

// What doctor needs of the board beyond its channel, real or virtual.
class DoctorBoard {
public:
    virtual ~DoctorBoard() = default;
    virtual DriverChannel& Channel() = 0;
    // The board's descriptors as the bus shows them; nothing when no board is there.
    virtual std::optional<UsbBoardDescription> Describe() = 0;
    // The driver through which the board is reached ("libusb", "WinUSB", "virtual").
    virtual std::string DriverName() = 0;
    // Which firmware the description belongs to.
    virtual DoctorFirmware FirmwareOf(const UsbBoardDescription& description) const = 0;
    // Why the last open failed and what helps; empty when nothing is known.
    virtual std::string OpenFailureReport() const = 0;
    // Where the rule that lets the logged-in user open the board is installed (empty: nowhere);
    // nothing where the platform needs no such rule.
    virtual std::optional<std::string> AccessRule() const = 0;
    // Whether pauses sleep: true for a real board, false where a model answers at once.
    virtual bool Sleeps() const = 0;
};
