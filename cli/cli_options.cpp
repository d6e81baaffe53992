#include "cli/cli_options.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/utf8_path.h"
#include "sim/board_options.h"

namespace {

constexpr std::string_view kUsageHead =
    "usage: averlin-cli [--sim [SIM OPTIONS]] [--trace FILE] [--quiet] [--lenient] COMMAND [ARG] "
    "[COMMAND [ARG] ...]\n"
    "Runs the commands of the Averlin window, in order, on one opened programmer board.\n"
    "\n"
    "commands:\n"
    "  id                 GET ID\n"
    "  erase              ERASE\n"
    "  prog FILE          PROG. from an Intel HEX file\n"
    "  verify FILE        VERIFY against an Intel HEX file\n"
    "  read BLOCK         READ one block: 00 to FF, one or two hexadecimal digits (0x allowed)\n"
    "  dump FILE          read all 256 blocks and write them as a new Intel HEX file\n"
    "\n"
    "options:\n"
    "  --sim              use the virtual board instead of the real one\n"
    "  --trace FILE       write every transfer with the board to FILE\n"
    "  --quiet            print only the texts each command leaves behind\n"
    "  --lenient          read HEX files as the window does; without it every file is checked\n"
    "                     whole before the board is opened: well-formed records with correct\n"
    "                     checksums, data only inside the 16 KB, an end-of-file record\n"
    "  --help, --version\n"
    "\n"
    "options of the virtual board (with --sim):\n";

constexpr std::string_view kUsageTail =
    "\n"
    "exit status: 0 success, 1 usage error, 2 board missing or a firmware request failed,\n"
    "3 the target timed out, 4 VERIFY found a difference, 5 the HEX file was not accepted,\n"
    "6 the trace or standard output could not be written whole.\n";

CliParse Refuse(std::string error) {
    CliParse p;
    p.action = CliParse::Action::kUsageError;
    p.error = std::move(error);
    return p;
}

}  // namespace

std::string UsageText() {
    std::string text(kUsageHead);
    text += kVirtualBoardOptionsHelp;
    text += kUsageTail;
    return text;
}

CliParse ParseCommandLine(std::span<const std::string_view> args) {
    CliParse parse;
    CliOptions& o = parse.options;
    bool simOptionGiven = false;
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const std::string_view a = args[i];
        if (a == "--help") {
            parse.action = CliParse::Action::kHelp;
            return parse;
        }
        if (a == "--version") {
            parse.action = CliParse::Action::kVersion;
            return parse;
        }
        if (a == "--sim") {
            o.sim = true;
            continue;
        }
        if (a == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (a == "--lenient") {
            o.lenient = true;
            continue;
        }
        if (a == "--trace") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return Refuse("--trace needs a file name");
            }
            o.traceFile = args[++i];
            continue;
        }
        const BoardOptionResult board = TakeVirtualBoardOption(args.subspan(i), o.simSettings);
        if (!board.error.empty()) {
            return Refuse(board.error);
        }
        if (board.consumed == 0) {
            return Refuse("unknown option " + std::string(a));
        }
        simOptionGiven = true;
        if (a == "--sim-flash") {
            o.simFlashFile = args[i + 1];
        }
        i += static_cast<std::size_t>(board.consumed) - 1;
    }
    if (simOptionGiven && !o.sim) {
        return Refuse("the --sim-... options need --sim");
    }
    for (; i < args.size(); ++i) {
        const CommandRow* command = CommandOfCliName(args[i]);
        if (command == nullptr) {
            return Refuse(args[i].starts_with("--")
                              ? "options go before the first command: " + std::string(args[i])
                              : "unknown command " + std::string(args[i]));
        }
        CliCommand c{command, {}};
        if (command->argument != CommandArgument::None) {
            if (i + 1 >= args.size()) {
                return Refuse(std::string(command->cliName) + " needs an argument");
            }
            c.argument = args[++i];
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
    parse.action = CliParse::Action::kRun;
    return parse;
}
