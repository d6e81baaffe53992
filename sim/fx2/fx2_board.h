#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/fx2/fx2_model.h"
#include "sim/fx2/i2c_eeprom.h"
#include "sim/instant/virtual_board.h"

// The board's boot EEPROM at I2C address 0x51.
struct Fx2EepromSettings {
    // A 24LC128 unless said otherwise; the board guide (docs/user/first-board.md) allows a 24LC64
    // or larger.
    EepromPart part = k24lc128;
    // Unset: the EEPROM is blank and the board starts with the firmware already in RAM, as the
    // host's upload leaves it. Set: the EEPROM holds these bytes from address 0 (the rest
    // erased) and the board boots from it as the FX2's boot ROM does (fx2_boot_rom.h): a C2
    // image starts the firmware, anything else leaves the boot ROM answering.
    std::optional<std::vector<std::uint8_t>> bootImage;
    // How long the EEPROM's write cycle lasts, in bytes on the I2C bus.
    std::uint32_t writeCycleBytes = I2cEeprom::kWriteCycleBytes;
};

// The virtual board with the firmware of firmware/ in the loop. Every control transfer reaches
// the firmware as a SETUP packet in SETUPDAT (with its EP0 data stages), bulk data passes through
// the modelled endpoint FIFOs, and the firmware's register writes drive the same GPIF engine and
// chip as the instant board's (fx2_model.h). Settings, faults, counts and the test's view are the
// instant board's; the PIO ports and the mode word are read from the firmware's own RAM.
//
// When it is created the board is plugged in: the firmware starts, the host resets the bus and
// enumerates it (device and configuration descriptors, configuration 1) before any transfer of
// the caller; none of that counts as a transfer of the caller's. A board that boots from an
// EEPROM without a C2 image stays the boot ROM: its CPU never runs, the host reads its device
// descriptor only, and every vendor request fails. The firmware that runs after a C2 load is
// always the host build of firmware/, whatever code the records hold; it reads the serial
// number from the slot the records loaded.
//
// The firmware is one C program with one set of variables: each call into it swaps this board's
// copy of them in and out, so several boards may exist, but only one thread may use them.
class Fx2Board final : public VirtualBoard {
public:
    explicit Fx2Board(const VirtualBoardSettings& settings = {},
                      const Fx2EepromSettings& eeprom = {}, Fx2CodeRam codeRam = Fx2CodeRam::k16K);

    // Register accesses that the FX2 would not have taken that way (Fx2Model::Complaints), and
    // enumeration steps that failed; 0 for a sound firmware.
    std::uint32_t Complaints() const;
    // Passes of the firmware's main loop so far.
    std::uint64_t FirmwarePolls() const;
    // A byte of the FX2's code RAM, register block or FIFO buffers as the firmware left it.
    std::uint8_t Register(std::uint16_t address) const;
    // Whether the firmware runs (false: the boot ROM answers).
    bool FirmwareRunning() const;
    // The device descriptor the host read when the board was plugged in.
    std::span<const std::uint8_t> DeviceDescriptor() const;
    // A host that gives up on a request: it sends `first`, and as the firmware reads EP0CS for
    // the `look`-th time, `next` in its place. The result is `next`'s (its data stage IN, or
    // none); false as well when `next` never went out.
    bool ControlSuperseded(const SetupPacket& first, int look, const SetupPacket& next,
                           std::span<std::uint8_t> data, std::uint32_t& transferred);
    // The host suspends the bus and resumes it once the CPU idles: whether it did, and port A's
    // pins meanwhile.
    struct Suspension {
        bool idled;
        std::uint8_t portAPins;
    };
    Suspension SuspendAndResume();
    // On a clocked board: how long the GPIF waited for words the firmware had not yet given it.
    std::uint64_t GpifStarvedNs() const;
    // The boot EEPROM: what it holds, and its counts.
    const I2cEeprom& Eeprom() const;
};

// The instant board, or with `firmwareInTheLoop` an Fx2Board: what --sim-firmware and
// averlin-sim --firmware choose.
std::unique_ptr<VirtualBoard> MakeVirtualBoard(bool firmwareInTheLoop,
                                               const VirtualBoardSettings& settings = {});
