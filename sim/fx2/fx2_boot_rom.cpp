#include "sim/fx2/fx2_boot_rom.h"

#include "sim/fx2/fx2_model.h"
#include "sim/fx2/fx2_registers.h"

namespace {

constexpr std::uint8_t kC2Load = 0xC2;
constexpr std::size_t kHeaderBytes = 8;  // C2, VID, PID, DID (little-endian), configuration
constexpr std::uint16_t kEndMark = 0x8000;
constexpr std::uint16_t kLengthMask = 0x03FF;

std::uint16_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

const std::array<std::uint8_t, 18> kFx2BootRomDeviceDescriptor = {
    18,   1,    0x00, 0x02,  // USB 2.0
    0xFF, 0xFF, 0xFF, 64,    // vendor class, EP0 packet
    0xB4, 0x04, 0x13, 0x86,  // 04B4:8613
    0x01, 0xA0,              // device release A0.01
    0,    0,    0,    1,     // no strings, one configuration
};

bool BootFromEeprom(std::span<const std::uint8_t> eeprom, Fx2Model& model) {
    if (eeprom.size() < kHeaderBytes || eeprom[0] != kC2Load) {
        return false;
    }
    std::size_t at = kHeaderBytes;
    while (at + 4 <= eeprom.size()) {
        const std::uint16_t length = BigEndian(eeprom, at);
        const std::uint16_t address = BigEndian(eeprom, at + 2);
        const std::uint16_t bytes = length & kLengthMask;
        at += 4;
        if (at + bytes > eeprom.size()) {
            return false;
        }
        const auto data = eeprom.subspan(at, bytes);
        at += bytes;
        if ((length & kEndMark) != 0) {
            // The end record: one byte into CPUCS; the CPU runs when it clears the reset bit.
            return address == fx2::kCpucs && bytes == 1 && (data[0] & fx2::kCpucsReset) == 0;
        }
        if (!model.LoadCodeRam(address, data)) {
            return false;
        }
    }
    return false;
}
