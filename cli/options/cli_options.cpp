#include "cli/options/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/options/clock_options.h"
#include "cli/options/issp_clock_option.h"
#include "cli/output/utf8_path.h"
#include "sim/options/board_options.h"
#include "text/hex_text.h"

namespace {

constexpr std::string_view kUsageHead =
    "usage: averlin-cli [--sim [SIM OPTIONS]] [--board KEY | --all] [--trace FILE] [--quiet]\n"
    "                   [--fast [--issp-clock-khz N]] [--lenient] [--log FILE] [--flash-kb KB]\n"
    "                   [--keep-blocks LIST] [--expect-id HEX] COMMAND [ARG] [COMMAND [ARG] ...]\n"
    "       averlin-cli [--sim [SIM OPTIONS]] list [--json]\n"
    "       averlin-cli [--board KEY] firmware SUBCOMMAND [ARG ...]\n"
    "       averlin-cli [--sim [SIM OPTIONS]] [--board KEY] [--expect-id HEX] doctor [--report "
    "FILE]\n"
    "Runs the commands of the Averlin window, in order, on one opened programmer board; or works\n"
    "on the board's own firmware.\n"
    "\n"
    "commands:\n"
    "  id                 GET ID\n"
    "  erase              ERASE\n"
    "  prog FILE          PROG. from an Intel HEX file\n"
    "  verify FILE        VERIFY against an Intel HEX file\n"
    "  read BLOCK         READ one block: 00 to FF, one or two hexadecimal digits (0x allowed)\n"
    "  dump FILE          read all 256 blocks (the part's, with --flash-kb) and write them as\n"
    "                     a new Intel HEX file\n"
    "  checksum [FILE]    read the blocks as dump does and print their 16-bit sum\n"
    "                     (\"checksum: chip XXXX\"); with FILE also its image's sum and \"same\"\n"
    "                     or \"differs\" (status 4); FILE is the next word unless it names a\n"
    "                     command\n"
    "  list [--json]      the boards present, one line each (or one JSON array): key, USB\n"
    "                     vendor:product ID, firmware, driver, USB speed\n";

constexpr std::string_view kUsageOptions =
    "\n"
    "options:\n"
    "  --sim              use the virtual board instead of the real one\n"
    "  --trace FILE       write every transfer with the board to FILE\n"
    "  --quiet            print only the texts each command leaves behind\n"
    "  --fast             the board's firmware runs each block of prog, verify, read, dump and\n"
    "                     checksum itself (one request and one bulk transfer a block; the same\n"
    "                     bits reach the chip); id and erase as without it; a firmware without\n"
    "                     the fast mode says so on one line and the commands run without it\n";

// After --issp-clock-khz, whose lines name the rates the waveforms can give.
constexpr std::string_view kUsageOptionsAfterClock =
    "  --lenient          read HEX files as the window does; without it every file is checked\n"
    "                     whole before the board is opened: well-formed records with correct\n"
    "                     checksums, data only inside the 16 KB, an end-of-file record, and a\n"
    "                     checksum record that matches the image's sum\n"
    "  --log FILE         append a JSON line per command (per board) to FILE: time, board,\n"
    "                     serial, command, file, file_checksum, chip_id, result, exit_status,\n"
    "                     seconds\n"
    "  --flash-kb KB      the part's flash: 4, 8 or 16 (the default); prog, verify, dump,\n"
    "                     checksum and read cover its 64, 128 or 256 blocks\n"
    "  --keep-blocks LIST with prog: these blocks (F0-FF,3A) are read before the erase and\n"
    "                     programmed with what they held; verify compares them with that\n"
    "  --expect-id HEX    before the first command, GET ID; a chip with another ID ends the\n"
    "                     run untouched with status 7\n"
    "  --help, --version\n"
    "  --board KEY, --all (see below)\n"
    "\n"
    "options of the virtual board (with --sim):\n";

constexpr std::string_view kSimFirmwareHelp =
    "  --sim-firmware     the board runs Averlin's own firmware (firmware/) on a model of the\n"
    "                     FX2 instead of the board's built-in model; the wire is the same\n";

constexpr std::string_view kUsageTail =
    "\n"
    "exit status: 0 success, 1 usage error, 2 board missing or a firmware request failed,\n"
    "3 the target timed out, 4 VERIFY found a difference, 5 the HEX file was not accepted,\n"
    "6 the trace or standard output could not be written whole, 7 the chip's ID is not the\n"
    "one of --expect-id; doctor: the status of the first step that failed.\n";

constexpr std::string_view kTraceNeedsFile = "--trace needs a file name";

CliParse Refuse(std::string error) {
    CliParse p;
    p.action = CliParse::Action::kUsageError;
    p.error = std::move(error);
    return p;
}

std::string Block2(std::size_t block) {
    std::array<char, 2> digits{};
    return std::string(Hex2(static_cast<std::uint32_t>(block), digits));
}

// What the part's size and the kept blocks ask of the commands: blocks inside the part, and a
// prog to keep them for.
std::string CheckPart(const CliOptions& o) {
    const std::size_t blocks = o.flashBytes / kBlockSize;
    const std::string part =
        std::to_string(o.flashBytes / 1024) + " KB part (blocks 00 to " + Block2(blocks - 1) + ")";
    for (const CliCommand& c : o.commands) {
        if (c.command->argument == CommandArgument::Block && ReadHexText(c.argument) >= blocks) {
            return "read " + c.argument + ": the block is past the end of the " + part;
        }
    }
    for (std::size_t b = blocks; b < kBlockCount; ++b) {
        if (o.keptBlocks.test(b)) {
            return "--keep-blocks: block " + Block2(b) + " is past the end of the " + part;
        }
    }
    const bool programs = std::any_of(o.commands.begin(), o.commands.end(), [](const auto& c) {
        return c.command->id == CommandId::Program;
    });
    if (o.keptBlocks.any() && !programs) {
        return "--keep-blocks keeps blocks through a prog: no prog is given";
    }
    return {};
}

// The command words after the options, each with its argument.
CliParse ReadCommands(std::span<const std::string> words, CliParse parse) {
    CliOptions& o = parse.options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const CommandRow* command = CommandOfCliName(words[i]);
        if (command == nullptr && (words[i] == kFirmwareWord || words[i] == kDoctorWord)) {
            return Refuse(words[i] + " is a command of its own: it cannot follow other commands");
        }
        if (command == nullptr) {
            // An option among the commands: the words before it were commands already.
            return Refuse(words[i].starts_with("--")
                              ? "options go before the first command: " + words[i]
                              : "unknown command " + words[i]);
        }
        CliCommand c{command, {}};
        if (command->argument == CommandArgument::OptionalFile) {
            // The next word is the file unless it is a command or an option.
            if (i + 1 < words.size() && CommandOfCliName(words[i + 1]) == nullptr &&
                words[i + 1] != kFirmwareWord && !words[i + 1].starts_with("--")) {
                if (words[i + 1].empty()) {
                    return Refuse(std::string(command->cliName) + ": the file name is empty");
                }
                c.argument = words[++i];
            }
        } else if (command->argument != CommandArgument::None) {
            if (i + 1 >= words.size()) {
                return Refuse(std::string(command->cliName) + " needs an argument");
            }
            c.argument = words[++i];
        }
        if (command->argument == CommandArgument::Block) {
            const std::optional<std::string_view> digits = BlockArgumentDigits(c.argument);
            if (!digits) {
                return Refuse(std::string(command->cliName) +
                              " wants a block number of one or two hexadecimal digits (00 to "
                              "FF, 0x allowed), not '" +
                              c.argument + "'");
            }
            c.argument = *digits;  // what the block-number box reads as that block
        }
        if (command->id == CommandId::Dump) {
            std::error_code error;
            if (std::filesystem::exists(PathFromUtf8(c.argument), error) || error) {
                return Refuse("dump: " + c.argument + " exists already; it is not overwritten");
            }
        }
        o.commands.push_back(std::move(c));
    }
    if (o.commands.empty()) {
        return Refuse("no command given");
    }
    if (std::string error = CheckPart(o); !error.empty()) {
        return Refuse(std::move(error));
    }
    parse.action = CliParse::Action::kRun;
    return parse;
}

constexpr std::string_view kListWord = "list";
constexpr std::string_view kReportOption = "--report";

// --log keeps a line per command on the chip, which firmware and doctor do not run.
std::string LogRefusedWith(std::string_view word) {
    return "--log records the commands on the chip; " + std::string(word) + " runs none of them";
}

// doctor and --report FILE at most, alone.
CliParse ReadDoctor(std::span<const std::string> words, CliParse parse) {
    CliOptions& o = parse.options;
    if (!o.logFile.empty()) {
        return Refuse(LogRefusedWith(words.front()));
    }
    if (!o.traceFile.empty() || o.boards.all) {
        return Refuse(
            "doctor runs on one board, without --trace and --all (--report keeps the "
            "trace of its GET ID)");
    }
    DoctorOptions doctor;
    doctor.expectId = o.expectId;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::string joined = std::string(kReportOption) + "=";
        if (word == kReportOption && i + 1 < words.size() && !words[i + 1].empty()) {
            doctor.reportFile = words[++i];
        } else if (word.starts_with(joined) && word.size() > joined.size()) {
            doctor.reportFile = word.substr(joined.size());
        } else if (word == kReportOption || word == joined) {
            return Refuse("doctor --report needs a file name");
        } else {
            return Refuse("doctor takes --report FILE and nothing else, not " + word);
        }
    }
    if (!doctor.reportFile.empty()) {
        std::error_code error;
        if (std::filesystem::exists(PathFromUtf8(doctor.reportFile), error) || error) {
            return Refuse("doctor --report " + doctor.reportFile +
                          " exists already; it is not overwritten");
        }
    }
    o.doctor = std::move(doctor);
    parse.action = CliParse::Action::kRun;
    return parse;
}

// --flash-kb: one of the family's sizes, in bytes.
std::optional<std::size_t> PartBytes(std::string_view text) {
    const std::optional<std::uint32_t> kb = ParseDecimalDigits(text, 2);
    if (!kb || std::find(std::begin(kPartFlashKb), std::end(kPartFlashKb), *kb) ==
                   std::end(kPartFlashKb)) {
        return std::nullopt;
    }
    return std::size_t{*kb} * 1024;
}

// --keep-blocks: blocks (00 to FF, one or two hexadecimal digits, 0x allowed) and ranges of
// them (F0-FF), separated by commas.
std::optional<std::bitset<kBlockCount>> BlockList(std::string_view text) {
    std::bitset<kBlockCount> blocks;
    while (true) {
        const std::size_t comma = std::min(text.find(','), text.size());
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<std::string_view> first = BlockArgumentDigits(item.substr(0, dash));
        const std::optional<std::string_view> last =
            dash == std::string_view::npos ? first : BlockArgumentDigits(item.substr(dash + 1));
        if (!first || !last || ReadHexText(*first) > ReadHexText(*last)) {
            return std::nullopt;
        }
        for (std::uint32_t b = ReadHexText(*first); b <= ReadHexText(*last); ++b) {
            blocks.set(b);
        }
        if (comma == text.size()) {
            return blocks;
        }
        text.remove_prefix(comma + 1);
    }
}

// The ID of --expect-id: as GET ID shows it, one or two hexadecimal digits, 0x allowed.
std::optional<std::uint8_t> ExpectedId(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    const std::optional<std::uint32_t> id = ParseHexDigits(text, 2);
    if (!id) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*id);
}

// firmware and its sub-word, alone, on the real board.
CliParse ReadFirmware(std::span<const std::string> words, CliParse parse) {
    CliOptions& o = parse.options;
    if (!o.logFile.empty()) {
        return Refuse(LogRefusedWith(words.front()));
    }
    if (o.sim || !o.traceFile.empty() || o.boards.all) {
        return Refuse("firmware works on one real board only, without --sim, --trace and --all");
    }
    std::string error;
    o.firmware = ParseFirmwareCommand(words.subspan(1), error);
    if (!o.firmware) {
        return Refuse(error);
    }
    parse.action = CliParse::Action::kRun;
    return parse;
}

// list, and --json after it at most.
CliParse ReadList(std::span<const std::string> words, CliParse parse) {
    for (const std::string& word : words.subspan(1)) {
        if (word != "--json") {
            return Refuse("list takes --json and nothing else, not " + word);
        }
        parse.options.listJson = true;
    }
    parse.action = CliParse::Action::kList;
    return parse;
}

}  // namespace

std::string BlockListText(const std::bitset<kBlockCount>& blocks) {
    std::string text;
    for (std::size_t b = 0; b < kBlockCount; ++b) {
        if (!blocks.test(b)) {
            continue;
        }
        std::size_t last = b;
        while (last + 1 < kBlockCount && blocks.test(last + 1)) {
            ++last;
        }
        text += (text.empty() ? "" : ", ") + Block2(b) + (last > b ? "-" + Block2(last) : "");
        b = last;
    }
    return text;
}

std::string UsageText() {
    std::string text(kUsageHead);
    text += FirmwareUsageText();
    text += kDoctorHelp;
    text += kUsageOptions;
    text += IsspClockHelp();
    text += kUsageOptionsAfterClock;
    text += kSimFirmwareHelp;
    text += kVirtualBoardOptionsHelp;
    text += kClockOptionsHelp;
    text += kSimBoardsHelp;
    text += "\nseveral boards:\n";
    text += kBoardOptionsHelp;
    text += kUsageTail;
    return text;
}

CliParse ParseCommandLine(std::span<const std::string_view> args) {
    CliParse parse;
    CliOptions& o = parse.options;
    bool simOptionGiven = false;
    bool clockSettingGiven = false;

    // The options, up to the first word that is none: the commands are read after them.
    CLI::App app;
    PrepareOptionParser(app);
    app.prefix_command();
    app.add_flag_callback("--version",
                          [&app] {
                              RefuseAfterUnknown(app);
                              throw CLI::CallForVersion();
                          })
        ->trigger_on_parse();
    app.add_flag("--sim", o.sim);
    app.add_flag("--quiet", o.quiet);
    app.add_flag("--fast", o.fast);
    app.add_option_function<std::string>("--issp-clock-khz",
                                         [&app, &o](const std::string& text) {
                                             RefuseAfterUnknown(app);
                                             std::string error;
                                             const std::optional<std::uint32_t> khz =
                                                 ParseIsspClockKhz(text, error);
                                             if (!khz) {
                                                 throw CLI::ValidationError(error);
                                             }
                                             o.isspClockKhz = *khz;
                                         })
        ->trigger_on_parse();
    app.add_flag("--lenient", o.lenient);
    app.add_option_function<std::string>(
           "--trace",
           [&app, &o](const std::string& file) {
               RefuseAfterUnknown(app);
               if (file.empty()) {
                   throw CLI::ValidationError(std::string(kTraceNeedsFile));
               }
               o.traceFile = file;
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--log",
           [&app, &o](const std::string& file) {
               RefuseAfterUnknown(app);
               if (file.empty()) {
                   throw CLI::ValidationError("--log needs a file name");
               }
               o.logFile = file;
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--flash-kb",
           [&app, &o](const std::string& text) {
               RefuseAfterUnknown(app);
               const std::optional<std::size_t> bytes = PartBytes(text);
               if (!bytes) {
                   throw CLI::ValidationError("--flash-kb wants 4, 8 or 16, not '" + text + "'");
               }
               o.flashBytes = *bytes;
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--keep-blocks",
           [&app, &o](const std::string& text) {
               RefuseAfterUnknown(app);
               const std::optional<std::bitset<kBlockCount>> blocks = BlockList(text);
               if (!blocks) {
                   throw CLI::ValidationError(
                       "--keep-blocks wants blocks 00 to FF and ranges of them, separated by "
                       "commas (F0-FF,3A), not '" +
                       text + "'");
               }
               o.keptBlocks = *blocks;
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--expect-id",
           [&app, &o](const std::string& text) {
               RefuseAfterUnknown(app);
               o.expectId = ExpectedId(text);
               if (!o.expectId) {
                   throw CLI::ValidationError(
                       "--expect-id wants the chip's ID as one or two "
                       "hexadecimal digits (0x allowed), not '" +
                       text + "'");
               }
           })
        ->trigger_on_parse();
    app.add_flag_callback("--sim-firmware",
                          [&app, &o, &simOptionGiven] {
                              RefuseAfterUnknown(app);
                              simOptionGiven = true;
                              o.simFirmware = true;
                          })
        ->trigger_on_parse();
    AddVirtualBoardOptions(app, o.simSettings, simOptionGiven);
    AddClockOptions(app, o.simSettings.clock, simOptionGiven, clockSettingGiven);
    BoardChoiceParser boards(app, o.boards, o.simSettings, simOptionGiven);

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parse.action = CliParse::Action::kHelp;
        return parse;
    } catch (const CLI::CallForVersion&) {
        parse.action = CliParse::Action::kVersion;
        return parse;
    } catch (const CLI::ArgumentMismatch&) {
        // Only the last argument can lack its value; an unknown one before it is reported first.
        if (app.remaining().empty()) {
            const std::string last(args.back());
            return Refuse(last == "--trace" ? std::string(kTraceNeedsFile)
                                            : last + " needs a value");
        }
    } catch (const CLI::ExtrasError&) {
        // An unknown argument came before an option: it is reported as the first word below.
    } catch (const CLI::ParseError& error) {
        return Refuse(error.what());
    }
    const std::vector<std::string> words = app.remaining();
    if (!words.empty() && words.front().starts_with("--")) {
        return Refuse("unknown option " + words.front());
    }
    if (std::string error = boards.Finish(); !error.empty()) {
        return Refuse(std::move(error));
    }
    if (o.isspClockKhz != 0 && !o.fast) {
        return Refuse("--issp-clock-khz sets the ISSP clock of --fast: it needs --fast");
    }
    if (simOptionGiven && !o.sim) {
        return Refuse("the --sim-... options need --sim");
    }
    if (clockSettingGiven &&
        std::none_of(o.boards.simBoardSettings.begin(), o.boards.simBoardSettings.end(),
                     [](const auto& board) { return board.clock.on; })) {
        return Refuse("--sim-ifclk, --sim-busy-scale and the transfer costs need --sim-clock");
    }
    // Fx2Board runs the firmware's own fast mode, which these do not reach.
    if (o.simFirmware && std::any_of(o.boards.simBoardSettings.begin(),
                                     o.boards.simBoardSettings.end(), [](const auto& board) {
                                         return !board.fastMode.present ||
                                                board.fastMode.forcedStatus != 0;
                                     })) {
        return Refuse(
            "--sim-no-fast-mode and --sim-fast-status are the built-in model's: not "
            "with --sim-firmware");
    }
    // The file the chip's flash came from, by name, as the last --sim-flash gave it.
    if (const std::vector<std::string>& flash = app.get_option("--sim-flash")->results();
        !flash.empty()) {
        o.simFlashFile = flash.back();
    }
    if (!words.empty() && words.front() == kListWord) {
        return ReadList(words, std::move(parse));
    }
    if (!words.empty() && words.front() == kFirmwareWord) {
        return ReadFirmware(words, std::move(parse));
    }
    if (!words.empty() && words.front() == kDoctorWord) {
        return ReadDoctor(words, std::move(parse));
    }
    return ReadCommands(words, std::move(parse));
}
