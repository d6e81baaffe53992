#pragma once

// One bus of the board's sequence for every USB port: a scenario plugs boards in and sets faults
// in the port's own terms through a PortRig, which puts them on that port's stand-in (libusb's
// functions, or the SetupAPI and WinUSB calls) in front of the virtual board, and then runs the
// same steps on the port's UsbBoardChannel. Each rig resets its stand-in's bus when it is made.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/fx2/fx2_ram_loader.h"
#include "board/open_failure.h"
#include "board/usb/usb_board_channel.h"
#include "board/usb_board_description.h"
#include "sim/instant/virtual_board.h"

// A board that runs the firmware, at the firmware's IDs.
struct RunningPlug {
    VirtualBoard* board = nullptr;  // what its transfers reach
    std::string serial = "0001";
    UsbBoardDescription::Speed speed = UsbBoardDescription::Speed::kHigh;
    // Its FX2 core takes a load over the running firmware; it then leaves the bus and comes back
    // this long after, as the port's system shows a board that comes back (-1: it takes none).
    int reloadBackAfterMs = -1;
};

// An FX2 that answers from its boot ROM, and the board it comes back as once loaded.
struct BlankPlug {
    VirtualBoard* backAs = nullptr;  // null: it never comes back
    int backAfterMs = 300;
    std::string serialBack = "0001";
};

// What an open that the port refused reports: the reason and the system's name of its error.
struct PortRefusal {
    OpenFailure failure = OpenFailure::kNone;
    std::string name;
};

class PortRig {
public:
    virtual ~PortRig() = default;

    // Plugged in in order; the number of a device is its place in that order, from 0.
    virtual void PlugRunning(const RunningPlug& plug) = 0;
    virtual void PlugBlank(const BlankPlug& plug) = 0;

    // The system refuses this user every open, as the port's system refuses one.
    virtual PortRefusal DenyOpen() = 0;
    // Another program holds the board: its interface cannot be taken for this one.
    virtual PortRefusal HoldElsewhere() = 0;
    // The load request's transfer of that number (from 1, the CPU's hold) stalls.
    virtual void StallLoadTransfer(std::uint32_t number) = 0;
    // Device `device` leaves the bus now: gone from every list, its transfers fail.
    virtual void Unplug(std::size_t device) = 0;

    // Whether device `device`'s FX2 holds `image` in its RAM, and whether its CPU is held.
    virtual bool HoldsImage(std::size_t device, const std::vector<Fx2RamSegment>& image) const = 0;
    virtual bool CpuHeld(std::size_t device) const = 0;

    // The bus's time, which only the channel's pauses advance.
    virtual int& NowMs() = 0;
    // How long the port's channel waits for a loaded board at most.
    virtual int WaitLimitMs() const = 0;
    // Every handle, list, key and set the port took from its system went back.
    virtual bool AllReturned() const = 0;

    virtual std::unique_ptr<UsbBoardChannel> MakeChannel() = 0;
};

// One port's rig, by the name its cases carry.
struct PortRigMaker {
    const char* name;
    std::unique_ptr<PortRig> (*make)();
};

inline void PrintTo(const PortRigMaker& maker, std::ostream* out) {
    *out << maker.name;
}

// The ports this build puts under the scenarios.
const std::vector<PortRigMaker>& PortRigs();
std::unique_ptr<PortRig> MakeLibusbRig();
std::unique_ptr<PortRig> MakeWinUsbRig();
