#pragma once

// A stand-in for the SetupAPI, registry, kernel32 and WinUSB calls of WinUsbChannel, given to it
// through its call table: present USB devices whose IDs, driver and interface GUID the test sets,
// and transfers that cross to each device's VirtualBoard as they would cross the cable. Bulk IN
// goes packet by packet; bytes of a packet beyond the read are dropped only when the channel asked
// WinUSB to (AUTO_FLUSH). WinUsb_GetDescriptor is the GET_DESCRIPTOR request it stands for,
// answered by the board's firmware (an Fx2Board) or the boot ROM's model. It is strict: a call on a
// handle that was not given out, or given back already, fails the test.
// A test that compiles it links averlin_sim_fx2 (the boot ROM's device descriptor).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "board/usb_id.h"
#include "board/winusb/winusb_channel.h"
#include "sim/instant/virtual_board.h"

namespace winusb_stand_in {

// A Zadig installation's interface GUID (each installation makes its own).
inline constexpr GUID kZadigGuid{
    0x3A2B1C0D, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// The endpoints of the board's interface, pipe 0 first: EP1 OUT and IN, then EP2 OUT (pipe 2,
// to the GPIF) and EP6 IN (pipe 3, from it).
std::vector<WINUSB_PIPE_INFORMATION> BoardPipes(USHORT packetSize = 512);

struct Device {
    UsbId id{0x1209, 0x0001};
    std::wstring service = L"WinUSB";  // the bound driver's service; empty: none
    std::optional<GUID> interfaceGuid = AverlinInterfaceGuid();  // what WinUSB registered
    DWORD createError = ERROR_SUCCESS;                           // CreateFileW fails with it
    DWORD initializeError = ERROR_SUCCESS;                       // WinUsb_Initialize fails with it
    std::vector<WINUSB_PIPE_INFORMATION> pipes = BoardPipes();
    VirtualBoard* board = nullptr;  // none: every transfer fails
    bool present = true;            // false: gone from the bus
    // The last part of the device's instance ID, which Windows takes from the serial number, so
    // that a board that leaves and comes back has the same interface path; empty: its index.
    std::wstring instance;
    // What WinUsb_QueryDeviceInformation(DEVICE_SPEED) reports: 3 (HighSpeed) for high speed or
    // above, 1 (LowSpeed in the header) for full speed or below.
    UCHAR speed = HighSpeed;
    // An FX2 without firmware: its boot ROM answers the load request (0xA0) into `ram`; releasing
    // the CPU (CPUCS 0) makes it leave the bus and come back as Bus::loadedBoard says.
    bool bootRom = false;
    // A board whose FX2 core answers the load request over the running firmware, as in silicon;
    // the rest goes to `board`.
    bool fx2Core = false;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0);
    bool cpuHeld = false;
    std::deque<std::uint8_t> pendingIn;  // bytes the device holds on its bulk IN endpoint
    // Descriptors the device answers itself, as libusb's stand-in gives them: GET_DESCRIPTOR of
    // the device (`id`, `bcdDevice`, strings 1 to 3) and of strings 0 (US English) to 3; nothing:
    // the board behind (an Fx2Board) or the boot ROM's model answers them.
    struct Strings {
        std::string manufacturer;
        std::string product;
        std::string serial;
    };
    std::optional<Strings> strings;
    std::uint16_t bcdDevice = 0x0100;
};

// A blank FX2 bound to WinUSB with Zadig, at the FX2's IDs, without endpoints.
Device BootRomDevice();

enum class Kind { kControl, kBulkOut, kBulkIn };

// One transfer as the channel asked for it.
struct Transfer {
    Kind kind = Kind::kControl;
    SetupPacket setup{};                 // control
    UCHAR pipeId = 0;                    // bulk
    ULONG length = 0;                    // the buffer length given
    std::vector<std::uint8_t> sent;      // OUT data (control or bulk)
    std::vector<std::uint8_t> received;  // IN data stored
    BOOL result = FALSE;
};

struct PolicySet {
    UCHAR pipeId = 0;
    ULONG policy = 0;
    ULONG value = 0;
};

// Failures on demand; transfer numbers are 1-based over control and bulk transfers together.
struct Faults {
    std::uint32_t refuseAtTransfer = 0;     // that transfer fails, the device sees nothing
    std::uint32_t vanishAtTransfer = 0;     // from that one on: the device is gone
    std::uint32_t shortReadAtTransfer = 0;  // that bulk read delivers one byte fewer
    std::uint32_t flipBitAtTransfer = 0;    // that load request's IN data has its first bit flipped
    bool speedUnknown = false;              // WinUsb_QueryDeviceInformation fails
};

struct Bus {
    std::vector<Device> devices;
    // What a loaded boot ROM comes back as (appended to `devices`), this long after its CPU was
    // released; nothing: it never comes back.
    std::optional<Device> loadedBoard;
    int loadedBoardBackAfterMs = 0;
    int nowMs = 0;  // the bus's time: only the test advances it (with the channel's pauses)
    Faults faults;
    std::vector<Transfer> transfers;
    std::vector<PolicySet> policies;
    std::vector<std::wstring> createdPaths;  // CreateFileW's paths, in order
    DWORD createFlags = 0;                   // of the last CreateFileW
    DWORD createShare = 0;

    int frees = 0;   // WinUsb_Free
    int closes = 0;  // CloseHandle
    // What the code under test still holds: device information sets, registry keys, files,
    // WinUSB handles.
    int setsHeld = 0;
    int keysHeld = 0;
    int filesHeld = 0;
    int usbHeld = 0;
    bool AllReturned() const {
        return setsHeld == 0 && keysHeld == 0 && filesHeld == 0 && usbHeld == 0;
    }
};

// The bus the stand-in calls act on; a fresh one with no devices and no faults.
Bus& TheBus();
void ResetBus();

// The call table with every entry on the stand-in.
WinUsbCalls StandInCalls();

// The device interface path that the stand-in gives device `index`.
std::wstring PathOf(std::size_t index);

}  // namespace winusb_stand_in
