#pragma once

// A stand-in for the libusb functions that LibusbChannel calls, linked into its tests in place of
// libusb: a bus of devices whose descriptors the test sets, and transfers that cross to each
// device's VirtualBoard as they would cross the cable. Bulk IN goes packet by packet, so a host
// buffer too small for the packet that arrives overflows as it does on a real host controller.
// It is strict: a transfer on a closed handle, or a bulk transfer on an unclaimed interface,
// fails the test.
//
// The libusb functions themselves are defined in libusb_stand_in.cpp with the signatures of the
// real libusb.h; the channel's own code is compiled against that header unchanged.

#include <libusb.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/driver_channel.h"
#include "board/usb_id.h"
#include "sim/instant/virtual_board.h"

namespace usb_stand_in {

struct Endpoint {
    std::uint8_t address = 0;
    std::uint8_t attributes = LIBUSB_TRANSFER_TYPE_BULK;
    std::uint16_t maxPacketSize = 512;
};

// The endpoints of the board's interface, pipe 0 first: EP1 OUT and IN, then EP2 OUT (pipe 2,
// to the GPIF) and EP6 IN (pipe 3, from it), the bulk ones with `packetSize`.
std::vector<Endpoint> BoardEndpoints(std::uint16_t packetSize = 512);

struct Device;

// What an FX2 does when its CPU is let run after a load: it leaves the bus and, `backAfterMs`
// of the bus's time later, comes back as `as` (never when `as` is null).
struct Reenumeration {
    int backAfterMs = 300;
    std::shared_ptr<Device> as;
    int deniedForMs = 0;  // once back, libusb_open is refused this long (udev still at work)
};

// The FX2's USB core, which answers the load request (0xA0) in silicon whatever the CPU runs:
// writes and reads of code RAM (0x0000-0x3FFF) and data RAM (0xE000-0xE1FF) in data stages of
// at most 4096 bytes that stay inside one of them, and CPUCS (0xE600), whose bit 0 holds the CPU.
// Anything else stalls.
struct Fx2Core {
    std::array<std::uint8_t, 0x10000> ram{};
    bool cpuHeld = false;
    int holds = 0;                    // CPUCS writes that stopped a running CPU
    int releases = 0;                 // CPUCS writes that let a held CPU run
    std::uint32_t corruptReadAt = 0;  // that transfer's read-back has one bit flipped (0: none)
    std::uint32_t stallWriteAt = 0;   // that transfer (a write) stalls (0: none)
    Reenumeration reenumeration;      // what happens on a release
};

struct Device {
    UsbId id{0x04B4, 0x8613};
    bool descriptorReadable = true;  // false: libusb_get_device_descriptor fails
    bool hasStrings = true;          // maker, product and serial strings, as the firmware has
    bool configured = true;          // false: no active configuration (LIBUSB_ERROR_NOT_FOUND)
    bool hasInterface = true;        // false: a configuration without interfaces
    std::uint8_t interfaceNumber = 0;
    std::vector<Endpoint> endpoints = BoardEndpoints();
    VirtualBoard* board = nullptr;  // none: control transfers and bulk OUT stall
    std::shared_ptr<Fx2Core> core;  // none: the load request goes to `board` like any other
    std::uint8_t address = 0;       // on bus 1; 0: the device's index + 1
    int speed = LIBUSB_SPEED_HIGH;
    std::vector<std::uint8_t> ports;  // from the root hub down; empty: the device's index + 1
    std::uint16_t bcdDevice = 0x0100;
    std::string manufacturer = "Averlin";
    std::string product = "Averlin FX2 programmer";
    std::string serial = "0001";
    // Present on the bus from this time of the bus on (a board that comes back), and until the
    // other (one that left); -1: always.
    int presentFromMs = -1;
    int absentFromMs = -1;
    int deniedUntilMs = -1;  // libusb_open is refused (LIBUSB_ERROR_ACCESS) until then
    // The device whose entry in the system's list this one takes: one that comes back in the
    // hub port another left has that one's entry (Linux lists devices by their sysfs names,
    // which the port gives); nothing: its own.
    std::optional<std::size_t> listedAs;
    // Bytes the device holds ready on its bulk IN endpoint; the board's FIFO is drained into it
    // when it runs empty.
    std::deque<std::uint8_t> pendingIn;
};

enum class Kind { kControl, kBulk };

// One transfer as the host asked for it.
struct Transfer {
    Kind kind = Kind::kControl;
    std::size_t device = 0;
    SetupPacket setup{};       // control
    std::uint8_t endpoint{};   // bulk
    int length = 0;            // the host's buffer length (wLength for control)
    unsigned int timeout = 0;  // milliseconds
    std::vector<std::uint8_t> sent;
    int result = 0;  // what the function returned
    int transferred = 0;
};

// Failures on demand; transfer numbers are 1-based over control and bulk transfers together.
struct Faults {
    int initError = 0;
    int listError = 0;
    int openError = 0;
    int configError = 0;
    int claimError = 0;
    std::map<std::uint32_t, int> errorAtTransfer;  // that transfer fails, the device sees nothing
    std::uint32_t vanishAtTransfer = 0;  // from that one on: LIBUSB_ERROR_NO_DEVICE (0: never)
    std::uint32_t shortAtTransfer = 0;   // that one reports success with one byte too few
};

struct Bus {
    std::vector<Device> devices;
    Faults faults;
    std::vector<Transfer> transfers;
    int nowMs = 0;  // the bus's time: only the pauses of the code under test advance it

    int inits = 0;
    int exits = 0;
    std::vector<std::size_t> opened;  // device indexes, in order of libusb_open
    int closes = 0;
    std::vector<int> claimed;  // interface numbers, in order
    std::vector<int> released;
    int autoDetachRequests = 0;

    // What the code under test still holds: device lists, config descriptors, open handles,
    // references per device, a context.
    int listsHeld = 0;
    int configsHeld = 0;
    int handlesHeld = 0;
    int contextsHeld = 0;
    std::vector<int> references;

    // Nothing is held any more: every list, descriptor, handle, reference and context given out
    // came back.
    bool AllReturned() const;
};

// The bus the stand-in functions act on.
Bus& TheBus();
// A fresh bus with no devices and no faults.
void ResetBus();

// A board with the firmware's IDs and strings, plugged into `ports` (from the root hub down),
// with serial number `serial`; no virtual board behind it.
Device FirmwareDeviceAt(std::vector<std::uint8_t> ports, std::string serial);

// An FX2 that answers from its boot ROM (the FX2's default descriptors: no strings, no
// endpoints) with a USB core behind it; when its CPU is let run it comes back as `as`.
Device BootRomDevice(std::shared_ptr<Device> as = nullptr, int backAfterMs = 300);

}  // namespace usb_stand_in
