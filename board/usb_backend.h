#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What every USB backend does alike, whatever its platform: which board a device name means, how
// the board's pipes are numbered, how long a transfer may take.

// The board number N of "Ezusb-N" (N decimal): the N-th board a backend finds. Nothing for any
// other name.
std::optional<unsigned> BoardNumber(std::string_view name);
// N of `prefix` + "N" (N decimal); nothing for any other name.
std::optional<unsigned> NumberAfterPrefix(std::string_view name, std::string_view prefix);
// "Ezusb-N", the name of board N.
std::string BoardName(unsigned number);

// The bound of every transfer a USB backend makes: what USB allows a device for a control
// request. No transfer waits longer.
inline constexpr unsigned int kUsbTransferTimeoutMilliseconds = 5000;

// One endpoint descriptor as the backend read it. Pipe n is the n-th endpoint descriptor of the
// first interface's alternate setting 0, as the EZ-USB general-purpose driver numbers them.
struct UsbPipe {
    std::uint8_t address = 0;     // bEndpointAddress: bit 7 set for IN
    std::uint8_t attributes = 0;  // bmAttributes: bits 1..0 the transfer type (2 bulk)
    std::uint16_t maxPacketSize = 0;
};

// The transfer type of bulk endpoints in bmAttributes (and in WinUSB's pipe types).
inline constexpr std::uint8_t kUsbTransferTypeBulk = 2;

// The endpoint of pipe `pipe` when it is a bulk endpoint of the direction asked for (IN when `in`)
// with a packet size; nothing otherwise.
std::optional<UsbPipe> BulkPipe(std::span<const UsbPipe> pipes, std::int16_t pipe, bool in);

// Pipe 2 is a bulk OUT and pipe 3 a bulk IN endpoint, as the board command set needs them.
bool HasBoardPipes(std::span<const UsbPipe> pipes);
