#include "cli/firmware/firmware_eeprom.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "board/fx2/embedded_fx2_firmware.h"
#include "board/fx2/fx2_eeprom.h"
#include "cli/output/new_file.h"
#include "cli/output/utf8_path.h"

namespace {

constexpr std::string_view kSerialOption = "--serial";

// The serial the arguments give; nothing for none. Assumes they passed the check.
std::optional<std::string> SerialOf(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    if (arguments.size() == 2) {
        return arguments[1];
    }
    return arguments[0].substr(kSerialOption.size() + 1);
}

void Print(std::FILE* stream, const std::string& line) {
    std::fputs(("averlin-cli: firmware " + line + "\n").c_str(), stream);
}

}  // namespace

std::string CheckEepromWriteArguments(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return {};
    }
    std::string serial;
    if (arguments[0] == kSerialOption) {
        if (arguments.size() < 2) {
            return "--serial needs a serial number";
        }
        serial = arguments[1];
        if (arguments.size() > 2) {
            return "takes --serial TEXT only, not '" + arguments[2] + "'";
        }
    } else if (arguments[0].starts_with(std::string(kSerialOption) + "=")) {
        serial = arguments[0].substr(kSerialOption.size() + 1);
        if (arguments.size() > 1) {
            return "takes --serial TEXT only, not '" + arguments[1] + "'";
        }
    } else {
        return "takes --serial TEXT only, not '" + arguments[0] + "'";
    }
    const std::string fault = Fx2SerialFault(serial, FirmwareSerialSlot());
    return fault.empty() ? std::string{} : "--serial: " + fault;
}

ExitStatus RunEepromWrite(std::span<const std::string> arguments, DriverChannel& channel,
                          DeviceHandle handle, std::FILE* out, std::FILE* err) {
    const std::span<const std::uint8_t> builtIn = EmbeddedFx2EepromImage();
    if (builtIn.empty()) {
        Print(err,
              "eeprom-write: this program was built without the firmware (no SDCC at build "
              "time): it has no EEPROM image");
        return ExitStatus::kUsageError;
    }
    const std::optional<std::string> serial = SerialOf(arguments);
    std::vector<std::uint8_t> image(builtIn.begin(), builtIn.end());
    if (serial) {
        std::string error;
        std::optional<std::vector<std::uint8_t>> patched =
            PatchFx2Serial(builtIn, FirmwareSerialSlot(), *serial, error);
        if (!patched) {
            Print(err, "eeprom-write: " + error);
            return ExitStatus::kUsageError;
        }
        image = std::move(*patched);
    }
    ChannelEepromPort port(channel, handle);
    const Fx2EepromResult result = WriteFx2Eeprom(image, port);
    if (result.failure != Fx2EepromFailure::kNone) {
        Print(err, "eeprom-write: " + Fx2EepromResultText(result) +
                       "\n  the EEPROM's first byte (C2) is written last, so the board does not "
                       "boot a partial image; run eeprom-write again");
        return ExitStatus::kBoardFailure;
    }
    const std::string written = Fx2SerialOf(image, FirmwareSerialSlot()).value_or("");
    std::fprintf(out,
                 "EEPROM written and read back: %zu bytes, serial %s; the board starts Averlin's "
                 "firmware by itself when it is plugged in again\n",
                 image.size(), written.c_str());
    return ExitStatus::kSuccess;
}

std::string CheckEepromReadArguments(std::span<const std::string> arguments) {
    if (arguments.size() != 1) {
        return arguments.empty() ? "needs a file" : "takes one file, not '" + arguments[1] + "'";
    }
    if (arguments[0].starts_with("--")) {
        return "has no option " + arguments[0];
    }
    return {};
}

std::string EepromReadFileFault(std::span<const std::string> arguments) {
    const std::filesystem::path file = PathFromUtf8(arguments[0]);
    std::error_code ignored;
    if (std::filesystem::exists(file, ignored)) {
        return arguments[0] + " exists already; eeprom-read makes a new file";
    }
    std::string error;
    if (!CanMakeFileBeside(file, error)) {
        return error;
    }
    return {};
}

ExitStatus RunEepromRead(std::span<const std::string> arguments, DriverChannel& channel,
                         DeviceHandle handle, std::FILE* out, std::FILE* err) {
    ChannelEepromPort port(channel, handle);
    std::vector<std::uint8_t> contents;
    const Fx2EepromResult result = ReadFx2Eeprom(port, contents);
    if (result.failure != Fx2EepromFailure::kNone) {
        Print(err, "eeprom-read: " + Fx2EepromResultText(result) + "; nothing written");
        return ExitStatus::kBoardFailure;
    }
    std::string why;
    const std::optional<std::size_t> length = Fx2C2ImageLength(contents, why);
    const std::string_view bytes(reinterpret_cast<const char*>(contents.data()),
                                 length.value_or(contents.size()));
    std::string error;
    if (!WriteNewFile(PathFromUtf8(arguments[0]), bytes, error)) {
        Print(err, "eeprom-read: " + error);
        return ExitStatus::kUsageError;  // as dump's file
    }
    if (length) {
        const std::string serial = Fx2SerialOf(contents, FirmwareSerialSlot()).value_or("none");
        std::fprintf(out, "%s: the EEPROM's C2 boot image, %zu bytes (serial %s)\n",
                     arguments[0].c_str(), *length, serial.c_str());
    } else {
        std::fprintf(out, "%s: all %zu bytes of the EEPROM, which holds no C2 boot image (%s)\n",
                     arguments[0].c_str(), contents.size(), why.c_str());
    }
    return ExitStatus::kSuccess;
}
