#pragma once

// How a board listing words what a board's USB descriptors say, on every USB backend.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "board/known_boards.h"
#include "board/usb_board_description.h"
#include "board/usb_id.h"

// The firmware: "Averlin firmware 0.1.0" (from bcdDevice) at the firmware's own ID, "firmware
// with bcdDevice 0x0001" at another board ID, or the boot ROM.
inline std::string UsbFirmwareText(UsbId id, bool bootRom, std::uint16_t bcdDevice) {
    if (bootRom) {
        return "boot ROM, waiting for the firmware upload";
    }
    const unsigned bcd = bcdDevice;
    if (id == kFirmwareBoard) {
        return "Averlin firmware " + std::to_string(bcd >> 8) + "." +
               std::to_string((bcd >> 4) & 0xF) + "." + std::to_string(bcd & 0xF);
    }
    char text[48];
    std::snprintf(text, sizeof text, "firmware with bcdDevice 0x%04X", bcd);
    return text;
}

// The speed as one word: "low", "full", "high", "super", "super+" or "unknown".
inline std::string_view UsbSpeedWord(UsbBoardDescription::Speed speed) {
    switch (speed) {
        case UsbBoardDescription::Speed::kLow:
            return "low";
        case UsbBoardDescription::Speed::kFull:
            return "full";
        case UsbBoardDescription::Speed::kHigh:
            return "high";
        case UsbBoardDescription::Speed::kSuper:
            return "super";
        case UsbBoardDescription::Speed::kSuperPlus:
            return "super+";
        case UsbBoardDescription::Speed::kUnknown:
            break;
    }
    return "unknown";
}

// The speed with its rate, for a person: "high speed (480 Mbit/s)".
inline std::string_view UsbSpeedText(UsbBoardDescription::Speed speed) {
    switch (speed) {
        case UsbBoardDescription::Speed::kLow:
            return "low speed (1.5 Mbit/s)";
        case UsbBoardDescription::Speed::kFull:
            return "full speed (12 Mbit/s)";
        case UsbBoardDescription::Speed::kHigh:
            return "high speed (480 Mbit/s)";
        case UsbBoardDescription::Speed::kSuper:
        case UsbBoardDescription::Speed::kSuperPlus:
            return "SuperSpeed";
        case UsbBoardDescription::Speed::kUnknown:
            break;
    }
    return "unknown";
}
