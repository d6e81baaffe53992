#include "cli/firmware/firmware_command.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "board/board_commands.h"
#include "board/fx2/embedded_fx2_firmware.h"
#include "board/usb_listing_text.h"
#include "cli/firmware/firmware_eeprom.h"
#include "cli/output/utf8_path.h"

namespace {

// The column at which the usage lines' help starts, as in the other commands' lines.
constexpr std::size_t kHelpColumn = 21;

std::string NoArguments(std::span<const std::string> arguments) {
    return arguments.empty() ? std::string{} : "takes no argument, not '" + arguments[0] + "'";
}

std::string AtMostAFile(std::span<const std::string> arguments) {
    if (arguments.size() > 1) {
        return "takes one file at most, not '" + arguments[1] + "'";
    }
    if (!arguments.empty() && arguments[0].starts_with("--")) {
        return "has no option " + arguments[0];
    }
    return {};
}

void Print(std::FILE* stream, const std::string& line) {
    std::fputs(("averlin-cli: firmware " + line + "\n").c_str(), stream);
}

ExitStatus RunLoad(std::span<const std::string> arguments, FirmwareBoard& board,
                   const FirmwareStreams& streams) {
    std::vector<Fx2RamSegment> fromFile;
    const std::vector<Fx2RamSegment>* image = nullptr;
    if (arguments.empty()) {
        image = EmbeddedFx2Firmware();
        if (image == nullptr) {
            Print(streams.err,
                  "load: this program was built without the firmware (no SDCC at build time); "
                  "give an Intel HEX file: averlin-cli firmware load FILE");
            return ExitStatus::kUsageError;
        }
    } else {
        // The file is read whole before anything reaches the board.
        std::ifstream in(PathFromUtf8(arguments[0]), std::ios::binary);
        if (!in) {
            Print(streams.err, "load: cannot open " + arguments[0]);
            return ExitStatus::kFileNotAccepted;
        }
        std::string error;
        std::optional<std::vector<Fx2RamSegment>> read = ReadFx2RamImage(in, error);
        if (!read) {
            Print(streams.err, "load: " + arguments[0] + ": " + error);
            return ExitStatus::kFileNotAccepted;
        }
        if (read->empty()) {
            Print(streams.err, "load: " + arguments[0] + " holds no data");
            return ExitStatus::kFileNotAccepted;
        }
        fromFile = std::move(*read);
        image = &fromFile;
    }
    const OpenFailure result = board.LoadFirmware(*image);
    if (result != OpenFailure::kNone) {
        Print(streams.err, "load: " + board.FailureReport());
        return ExitStatus::kBoardFailure;
    }
    std::fputs("firmware loaded; the board is back\n", streams.out);
    return ExitStatus::kSuccess;
}

std::string Hex4(std::uint16_t value) {
    std::array<char, 5> text{};
    std::snprintf(text.data(), text.size(), "%04X", value);
    return text.data();
}

ExitStatus RunInfo(std::span<const std::string> /*arguments*/, FirmwareBoard& board,
                   const FirmwareStreams& streams) {
    const std::optional<UsbBoardDescription> found = board.DescribeBoard();
    // The driver first: it is known also where the descriptors are not.
    if (const std::string driver = board.DriverName(); !driver.empty()) {
        std::fputs(("driver:    " + driver + "\n").c_str(), streams.out);
    }
    if (!found) {
        Print(streams.err, "info: " + board.FailureReport());
        return ExitStatus::kBoardFailure;
    }
    const UsbBoardDescription& d = *found;
    std::string text = "board:     " + Hex4(d.vendor) + ":" + Hex4(d.product);
    if (d.bootRom) {
        text +=
            ", answering from the FX2's boot ROM\n"
            "firmware:  none (a blank board; any command loads the built-in firmware)\n";
    } else {
        if (!d.productName.empty() || !d.manufacturer.empty()) {
            text +=
                " " + d.productName + (d.manufacturer.empty() ? "" : " (" + d.manufacturer + ")");
        }
        // bcdDevice holds major.minor.patch as 8, 4 and 4 bits (the firmware's build sets it).
        text += "\nfirmware:  version " + std::to_string(d.bcdDevice >> 8) + "." +
                std::to_string((d.bcdDevice >> 4) & 0xF) + "." + std::to_string(d.bcdDevice & 0xF) +
                " (bcdDevice " + Hex4(d.bcdDevice) + ")\n";
    }
    const std::string serial = !d.stringsRead     ? "unknown (not read)"
                               : d.serial.empty() ? "none"
                                                  : d.serial;
    text += "serial:    " + serial + "\n";
    text += "speed:     ";
    text += UsbSpeedText(d.speed);
    text += '\n';
    std::fputs(text.c_str(), streams.out);
    if (!d.stringsRead) {
        const std::string why = board.FailureReport();
        Print(streams.err,
              "info: the board's product, manufacturer and serial could not be read: " + why);
        return ExitStatus::kBoardFailure;
    }
    return ExitStatus::kSuccess;
}

// A sub-word that works through the running firmware, on the board opened for it.
using OpenedBoardRun = ExitStatus (*)(std::span<const std::string> arguments,
                                      DriverChannel& channel, DeviceHandle handle, std::FILE* out,
                                      std::FILE* err);

template <OpenedBoardRun run>
ExitStatus RunOnOpenedBoard(std::span<const std::string> arguments, FirmwareBoard& board,
                            const FirmwareStreams& streams) {
    DriverChannel& channel = board.Channel();
    const DeviceHandle handle = channel.OpenDevice(kBoardDeviceName);
    if (handle < 0) {
        std::fputs(("averlin-cli: " + board.FailureReport() + "\n").c_str(), streams.err);
        return ExitStatus::kBoardFailure;
    }
    const ExitStatus status = run(arguments, channel, handle, streams.out, streams.err);
    channel.CloseDevice(handle);
    return status;
}

// eeprom-read: its file is checked before the board is opened, so that a name that is taken
// costs no upload into a blank board.
ExitStatus RunEepromReadOnBoard(std::span<const std::string> arguments, FirmwareBoard& board,
                                const FirmwareStreams& streams) {
    if (const std::string fault = EepromReadFileFault(arguments); !fault.empty()) {
        Print(streams.err, "eeprom-read " + fault);
        return ExitStatus::kUsageError;
    }
    return RunOnOpenedBoard<RunEepromRead>(arguments, board, streams);
}

constexpr FirmwareSubcommand kSubcommands[] = {
    {"load", "[FILE]",
     "load the built-in firmware, or FILE (Intel HEX), into a blank board, or\n"
     "                     over the running firmware when there is no blank board",
     AtMostAFile, RunLoad},
    {"info", "", "the board's IDs, firmware version, serial number and USB speed", NoArguments,
     RunInfo},
    {"eeprom-write", "[--serial TEXT]",
     "write the built-in boot image (averlin-fx2.iic) into the board's EEPROM, with\n"
     "                     TEXT as its serial number; the board then starts with the firmware",
     CheckEepromWriteArguments, RunOnOpenedBoard<RunEepromWrite>},
    {"eeprom-read", "FILE", "read the board's boot EEPROM into the new file FILE",
     CheckEepromReadArguments, RunEepromReadOnBoard},
};

}  // namespace

std::span<const FirmwareSubcommand> FirmwareSubcommands() {
    return kSubcommands;
}

std::optional<FirmwareCommand> ParseFirmwareCommand(std::span<const std::string> words,
                                                    std::string& error) {
    if (words.empty()) {
        error = "firmware needs one of:";
        for (const FirmwareSubcommand& s : kSubcommands) {
            error += ' ';
            error += s.word;
        }
        return std::nullopt;
    }
    const auto found =
        std::find_if(std::begin(kSubcommands), std::end(kSubcommands),
                     [&](const FirmwareSubcommand& s) { return s.word == words[0]; });
    if (found == std::end(kSubcommands)) {
        error = "unknown firmware command " + words[0];
        return std::nullopt;
    }
    FirmwareCommand command{found, {words.begin() + 1, words.end()}};
    const std::string wrong = found->check(command.arguments);
    if (!wrong.empty()) {
        error = "firmware ";
        error += found->word;
        error += ' ';
        error += wrong;
        return std::nullopt;
    }
    return command;
}

ExitStatus RunFirmwareCommand(const FirmwareCommand& command, FirmwareBoard& board,
                              const FirmwareStreams& streams) {
    return command.subcommand->run(command.arguments, board, streams);
}

std::string FirmwareUsageText() {
    std::string text;
    for (const FirmwareSubcommand& s : kSubcommands) {
        std::string head = "  ";
        head += kFirmwareWord;
        head += ' ';
        head += s.word;
        if (!s.arguments.empty()) {
            head += ' ';
            head += s.arguments;
        }
        // A long head puts its help on the next line, in the help column.
        if (head.size() >= kHelpColumn) {
            head += '\n';
            head.append(kHelpColumn, ' ');
        } else {
            head.append(kHelpColumn - head.size(), ' ');
        }
        text += head;
        text += s.help;
        text += '\n';
    }
    return text;
}
