#pragma once

#include <array>
#include <cstdint>
#include <span>

class Fx2Model;

// The part of the FX2's boot ROM that runs at power-on: it reads the EEPROM at 0x51, and when
// its first byte is 0xC2 loads the records that follow the 8-byte header (length and address
// big-endian, at most 1023 bytes each) into code RAM until the end record, which writes CPUCS and
// so lets the CPU run. Returns true when the CPU runs. A record that runs past the EEPROM or
// outside code RAM, or an image without its end record, leaves the CPU held (what the model
// does; it has no data RAM or registers to load). Any other first byte: no load, the CPU held,
// and the USB core answers with the FX2's own descriptors.
bool BootFromEeprom(std::span<const std::uint8_t> eeprom, Fx2Model& model);

// The device descriptor of an FX2 whose CPU has not been released: Cypress' IDs 04B4:8613.
extern const std::array<std::uint8_t, 18> kFx2BootRomDeviceDescriptor;
