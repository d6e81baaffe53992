#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/boards/board_choice.h"
#include "cli/doctor/doctor.h"
#include "cli/firmware/firmware_command.h"
#include "image/target_image.h"
#include "sim/engine/virtual_board_settings.h"
#include "ui/command_table.h"

// A command word of averlin-cli with its argument; the row says which handler of the main window
// it runs.
struct CliCommand {
    const CommandRow* command;
    std::string argument;  // the file of prog, verify and dump; the block text of read
};

struct CliOptions {
    bool sim = false;          // the virtual board instead of the real one
    bool simFirmware = false;  // with sim: the board runs Averlin's own firmware (Fx2Board)
    bool quiet = false;
    // The board's firmware runs each block of prog, verify, read, dump and checksum itself, where
    // it has the fast mode; id and erase, and a firmware without it, one vector per request.
    bool fast = false;
    // --issp-clock-khz: the ISSP clock of the whole run in kHz (with fast only); 0: the described.
    std::uint32_t isspClockKhz = 0;
    bool lenient = false;   // HEX files read by the window's rules instead of the strict check
    std::string traceFile;  // empty: no trace
    std::string logFile;    // the production log, appended to; empty: none
    // The silicon ID the chip must show before the first command runs; nothing: any.
    std::optional<std::uint8_t> expectId;
    // The part's flash: prog, verify, dump, checksum and read cover its blocks.
    std::size_t flashBytes = kFlashSize;
    // The blocks prog keeps as the chip holds them (--keep-blocks).
    std::bitset<kBlockCount> keptBlocks;
    VirtualBoardSettings simSettings;  // every virtual board's; each one's in boards
    std::string simFlashFile;          // the file --sim-flash read, so that nothing writes onto it
    std::vector<CliCommand> commands;
    BoardChoiceOptions boards;  // which boards; how many virtual ones
    bool listJson = false;      // list --json
    // `firmware SUB ...`, which runs alone on the real board, in place of the commands.
    std::optional<FirmwareCommand> firmware;
    // `doctor [--report FILE]`, which runs alone, in place of the commands.
    std::optional<DoctorOptions> doctor;
};

struct CliParse {
    enum class Action { kRun, kList, kHelp, kVersion, kUsageError };
    Action action = Action::kUsageError;
    CliOptions options;
    std::string error;  // what is wrong, for kUsageError
};

// Reads the arguments after the program name: options first, then commands with their argument,
// or the word list (kList) with --json at most.
// Refuses a dump to a file that exists already, so that nothing runs before the refusal.
CliParse ParseCommandLine(std::span<const std::string_view> args);

// The blocks as --keep-blocks takes them and prog's line names them: "3A, F0-FF".
std::string BlockListText(const std::bitset<kBlockCount>& blocks);

// The text of --help.
std::string UsageText();
