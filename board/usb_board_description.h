#pragma once

#include <cstdint>
#include <string>

// What the USB descriptors of a board (or of an FX2's boot ROM) say about it, for front ends that
// show it; every channel that reaches a USB device fills it the same way.
struct UsbBoardDescription {
    enum class Speed { kUnknown, kLow, kFull, kHigh, kSuper, kSuperPlus };

    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool bootRom = false;         // the FX2's boot ROM answers: no firmware runs
    std::uint16_t bcdDevice = 0;  // the firmware's version, as its device descriptor gives it
    std::string manufacturer;     // the strings; empty where the device has none
    std::string productName;
    std::string serial;
    Speed speed = Speed::kUnknown;
    // False when the device could not be opened to read the strings (they are then empty, though
    // the device has them); the channel's last open failure says why.
    bool stringsRead = true;
};
