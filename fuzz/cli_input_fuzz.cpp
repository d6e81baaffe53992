// Fuzzes what averlin-cli takes in before it opens a board: its arguments and its HEX files. An
// input with a NUL in it is a command line, any other a HEX file (a NUL in a HEX file is one more
// character that is not a digit, which the HEX inputs try enough).
//
// A command line: each argument ends at a NUL (as in /proc/PID/cmdline; the last may lack it).
// ParseCommandLine must turn every argv into a plan or a usage error, without an exception, a
// crash or a leak; a plan's commands are the last words of the argv, each with its argument. A
// plan of `firmware SUB ARG...` or of `doctor [--report FILE]` has no commands: it runs alone, on
// one board, and is the argv's last words too. The arguments are read in a folder of the target's
// own, which holds only flash.bin and taken.hex, so that the names made up here stat or read
// nothing else.
//
// A HEX file: when the strict check accepts it, a reading of the records written here from
// the Intel HEX format alone (independent of the loader) must find a well-formed file whose data
// bytes are each written once, all inside the flash or above 0xFFFF, and the loader must build
// exactly that image from the same bytes in a file, which CheckHexFile accepts too. A plain file
// (data records inside the flash, each address once, sections above the flash anywhere among
// them, no record past the end of its segment or past FFFFFFFF, and an end record last, which
// empty lines and one Ctrl-Z may follow) must be accepted.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/cli_options.h"
#include "fuzz/fuzz_support.h"
#include "image/hex_check.h"
#include "image/hex_loader.h"
#include "image/target_image.h"
#include "text/hex_text.h"
#include "ui/command_table.h"

using fuzz::Require;

namespace {

// ---- The command line --------------------------------------------------------------------

std::vector<std::string> SplitArguments(std::string_view input) {
    std::vector<std::string> args;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        args.emplace_back(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return args;
}

// The folder the arguments are read in, made once; a descriptor of it and of the folder the
// fuzzer runs in, to change between them around each parse.
struct ParseFolder {
    ParseFolder() {
        std::filesystem::create_directories(path);
        fuzz::WriteFile(path / "flash.bin", std::string(64, '\x5A'));
        fuzz::WriteFile(path / "taken.hex", ":00000001FF\n");
        folder = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        Require(folder >= 0);
    }
    ~ParseFolder() {
        close(folder);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ParseFolder(const ParseFolder&) = delete;
    ParseFolder& operator=(const ParseFolder&) = delete;

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("averlin-cli-fuzz-" + std::to_string(getpid()));
    int folder = -1;
};

CliParse ParseInFolder(const std::vector<std::string>& args) {
    static const ParseFolder parseFolder;
    const int back = open(".", O_RDONLY | O_DIRECTORY);
    Require(back >= 0 && fchdir(parseFolder.folder) == 0);
    const std::vector<std::string_view> views(args.begin(), args.end());
    CliParse parse = ParseCommandLine(views);
    Require(fchdir(back) == 0);
    close(back);
    return parse;
}

// The commands of a plan are the argv's last words: each command word, then its argument (a
// block number as given, with or without 0x).
void RequireCommandsEndArgv(const CliOptions& o, const std::vector<std::string>& args) {
    std::size_t words = 0;
    for (const CliCommand& c : o.commands) {
        words += c.argument.empty() && c.command->argument != CommandArgument::File ? 1 : 2;
    }
    Require(words <= args.size());
    std::size_t at = args.size() - words;
    for (const CliCommand& c : o.commands) {
        Require(c.command != nullptr && CommandOfCliName(args[at]) == c.command);
        ++at;
        switch (c.command->argument) {
            case CommandArgument::None:
                Require(c.argument.empty());
                break;
            case CommandArgument::File:
                Require(c.argument == args[at++]);
                break;
            case CommandArgument::OptionalFile:
                // A file only where the next word names no command.
                if (!c.argument.empty()) {
                    Require(CommandOfCliName(args[at]) == nullptr && c.argument == args[at]);
                    ++at;
                } else {
                    Require(at == args.size() || CommandOfCliName(args[at]) != nullptr);
                }
                break;
            case CommandArgument::Block: {
                const std::optional<std::string_view> digits = BlockArgumentDigits(args[at++]);
                Require(digits && c.argument == *digits && ParseHexDigits(c.argument, 2));
                break;
            }
        }
    }
}

// firmware, its sub-word and the sub-word's arguments: the argv's last words, which the sub-word
// takes, on one real board.
void RequireFirmwareEndsArgv(const CliOptions& o, const std::vector<std::string>& args) {
    Require(o.commands.empty() && !o.doctor && o.firmware->subcommand != nullptr);
    Require(!o.sim && o.traceFile.empty() && !o.boards.all);
    const std::vector<std::string>& arguments = o.firmware->arguments;
    Require(arguments.size() + 2 <= args.size());
    const std::size_t at = args.size() - arguments.size() - 2;
    Require(args[at] == kFirmwareWord && args[at + 1] == o.firmware->subcommand->word);
    Require(std::equal(arguments.begin(), arguments.end(),
                       args.begin() + static_cast<std::ptrdiff_t>(at + 2)));
    Require(o.firmware->subcommand->check(arguments).empty());
}

// The report file that the words after doctor name, the last one counting ("" when none): each
// is --report FILE or --report=FILE. Nothing when they hold another word.
std::optional<std::string> DoctorReport(std::span<const std::string> words) {
    constexpr std::string_view kReport = "--report";
    std::string report;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word == kReport && i + 1 < words.size() && !words[i + 1].empty()) {
            report = words[++i];
        } else if (word.starts_with(kReport) && word.size() > kReport.size() + 1 &&
                   word[kReport.size()] == '=') {
            report = word.substr(kReport.size() + 1);
        } else {
            return std::nullopt;
        }
    }
    return report;
}

// doctor and its --report: the argv's last words, on one board, with the --expect-id given.
void RequireDoctorEndsArgv(const CliOptions& o, const std::vector<std::string>& args) {
    Require(o.commands.empty() && !o.firmware);
    Require(o.traceFile.empty() && !o.boards.all && o.doctor->expectId == o.expectId);
    // The word doctor may also be an option's value before it: one of them begins the tail.
    bool ends = false;
    for (std::size_t at = 0; at < args.size() && !ends; ++at) {
        if (args[at] == kDoctorWord) {
            const std::optional<std::string> report = DoctorReport(std::span(args).subspan(at + 1));
            ends = report && *report == o.doctor->reportFile;
        }
    }
    Require(ends);
}

// list, then --json at most: the argv's last words.
void RequireListEndsArgv(const CliOptions& o, const std::vector<std::string>& args) {
    Require(o.commands.empty());
    std::size_t at = args.size();
    while (at > 0 && args[at - 1] == "--json") {
        --at;
    }
    Require(at > 0 && args[at - 1] == "list" && o.listJson == (at < args.size()));
}

// The virtual boards' settings as a plan holds them: only with --sim, one set per board.
void RequireSimSettings(const CliOptions& o) {
    Require(o.sim || (!o.simFirmware && o.simFlashFile.empty() && o.boards.simBoards == 1));
    Require(o.boards.simBoardSettings.size() == o.boards.simBoards);
    Require(o.simSettings.flash.size() <= kSimFlashBytes);
    for (const VirtualBoardSettings& board : o.boards.simBoardSettings) {
        Require(board.flash.size() <= kSimFlashBytes);
    }
}

void FuzzCommandLine(std::string_view input) {
    const std::vector<std::string> args = SplitArguments(input);
    const CliParse parse = ParseInFolder(args);
    const CliOptions& o = parse.options;
    switch (parse.action) {
        case CliParse::Action::kUsageError:
            Require(!parse.error.empty());
            break;
        case CliParse::Action::kHelp:
        case CliParse::Action::kVersion:
            Require(std::any_of(args.begin(), args.end(),
                                [](const std::string& a) { return a.starts_with("--"); }));
            break;
        case CliParse::Action::kList:
            RequireListEndsArgv(o, args);
            RequireSimSettings(o);
            break;
        case CliParse::Action::kRun:
            if (o.firmware) {
                RequireFirmwareEndsArgv(o, args);
            } else if (o.doctor) {
                RequireDoctorEndsArgv(o, args);
            } else {
                Require(!o.commands.empty());
                RequireCommandsEndArgv(o, args);
            }
            RequireSimSettings(o);
            break;
    }
}

// ---- The HEX file ------------------------------------------------------------------------

constexpr std::uint8_t kImageFill = 0x30;  // what the loader leaves where a file has no data
constexpr std::uint32_t kSixteenBits = 0x10000;

// The bytes of a record line: ':' and pairs of hexadecimal digits, the first the count of data
// bytes, then two of address, the type, the data and a checksum that makes the sum 0.
std::optional<std::vector<std::uint8_t>> RecordBytes(std::string_view line) {
    if (line.size() < 11 || line.size() % 2 == 0 || line.front() != ':') {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    unsigned sum = 0;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const std::optional<std::uint32_t> b = ParseHexDigits(line.substr(i, 2), 2);
        if (!b) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*b));
        sum += *b;
    }
    if (bytes.size() != bytes[0] + 5u || (sum & 0xFF) != 0) {
        return std::nullopt;
    }
    return bytes;
}

// What a HEX file says, read by the format: each data byte at base + offset, where an 02 record
// sets a segment base (offsets wrap within 64 KB) and an 04 record the upper 16 bits.
struct FileMeaning {
    bool wellFormed = true;  // every line a record, the end record last and only there
    bool plain = true;       // the form every accepted image has (see the top of the file)
    bool overlaps = false;   // a flash address written twice
    bool lostBytes = false;  // bytes at 0x4000..0xFFFF: meant for the chip, outside its flash
    std::size_t flashBytes = 0;
    TargetImage image{};
    std::bitset<kFlashSize> written;

    explicit FileMeaning(std::string_view text) {
        image.fill(kImageFill);
        std::size_t lines = 0;
        bool ended = false;
        bool endOfText = false;  // the one Ctrl-Z a file may have after its end record
        bool segmented = false;
        std::uint32_t base = 0;
        fuzz::ForEachLine(text, [&](std::string_view line) {
            ++lines;
            if (ended && (line.empty() || (line == "\x1A" && !endOfText))) {
                endOfText = endOfText || !line.empty();
                return true;
            }
            const std::optional<std::vector<std::uint8_t>> r = RecordBytes(line);
            if (ended || !r) {
                wellFormed = false;
                return false;
            }
            const std::vector<std::uint8_t>& b = *r;
            const std::uint32_t count = b[0];
            const auto word = [&b](std::size_t at) -> std::uint32_t {
                return std::uint32_t{b[at]} << 8 | b[at + 1];
            };
            const std::uint32_t offset = word(1);
            const std::uint32_t field = count >= 2 ? word(4) : 0;
            switch (b[3]) {
                case 0x00:
                    // Past the end of a segment or past FFFFFFFF, readers part ways.
                    if (count > 0 && offset + count > kSixteenBits &&
                        (segmented || std::uint64_t{base} + offset + count > 1ull << 32)) {
                        plain = false;
                    }
                    for (std::uint32_t i = 0; i < count; ++i) {
                        const std::uint32_t at =
                            segmented ? base + ((offset + i) % kSixteenBits) : base + offset + i;
                        Store(at, b[4 + i]);
                    }
                    break;
                case 0x01:
                    wellFormed = wellFormed && count == 0;
                    ended = true;
                    break;
                case 0x02:
                    wellFormed = wellFormed && count == 2;
                    base = field << 4;
                    segmented = true;
                    break;
                case 0x04:
                    wellFormed = wellFormed && count == 2;
                    base = field << 16;
                    segmented = false;
                    break;
                case 0x03:
                case 0x05:
                    wellFormed = wellFormed && count == 4;
                    break;
                default:
                    wellFormed = false;
            }
            return wellFormed;
        });
        wellFormed = wellFormed && lines > 0 && ended;
        plain = plain && wellFormed && !overlaps && !lostBytes && flashBytes > 0;
    }

private:
    void Store(std::uint32_t at, std::uint8_t value) {
        if (at >= kSixteenBits) {
            return;  // a section above the flash: not the chip's to program
        }
        if (at >= kFlashSize) {
            lostBytes = true;
            return;
        }
        overlaps = overlaps || written.test(at);
        written.set(at);
        image[at] = value;
        ++flashBytes;
    }
};

void FuzzHexCheck(std::string_view input) {
    std::istringstream text{std::string(input)};
    const HexCheck check = CheckHexText(text);
    const FileMeaning meaning(input);
    if (meaning.plain) {
        Require(check.Accepted());
    }
    if (!check.Accepted()) {
        Require(!DescribeHexCheck(check).empty());
        return;
    }
    Require(meaning.wellFormed && !meaning.overlaps && !meaning.lostBytes);
    Require(meaning.flashBytes > 0);

    static const fuzz::InputFile file("averlin-cli-fuzz-");
    const std::filesystem::path& path = file.Holding(input);
    Require(CheckHexFile(path).Accepted());
    TargetImage image;
    image.fill(0xAA);
    bool ended = false;
    std::int32_t last = -7;
    HexRecordState records;
    fuzz::FuzzHost host;
    Require(LoadHexFile("fuzz.hex", path, {image, ended, last, records}, host) == 0);
    Require(host.messageCount == 0);
    Require(image == meaning.image);
    Require(ended && last == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find('\0') != std::string_view::npos) {
        FuzzCommandLine(input);
    } else {
        FuzzHexCheck(input);
    }
    return 0;
}
