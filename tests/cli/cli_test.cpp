// averlin-cli run as a program on the virtual board: outputs, exit statuses, traces, files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "image/hex_dump.h"
#include "image/hex_loader.h"
#include "image/target_image.h"
#include "platform/messages.h"
#include "support/board_under_test.h"
#include "support/recording_host.h"
#include "support/run_cli.h"

using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using Image = TargetImage;

constexpr std::uint8_t kUnsetByte = 0x30;  // what the loader puts where a file has no data

std::string Hex(std::uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

// One Intel HEX data record, written here independently of the program's own writer.
std::string DataRecord(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum =
        static_cast<std::uint32_t>(bytes.size()) + (address >> 8) + (address & 0xFF);
    std::string line =
        ":" + Hex(static_cast<std::uint32_t>(bytes.size()), 2) + Hex(address, 4) + "00";
    for (const std::uint8_t b : bytes) {
        line += Hex(b, 2);
        sum += b;
    }
    return line + Hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}

// A small program: 16-byte records over the first 0x120 bytes and one near the top of flash.
struct HexFixture {
    std::string text;
    Image image;
};

HexFixture SmallProgram() {
    HexFixture f;
    f.image.fill(kUnsetByte);
    for (std::uint32_t address = 0; address < 0x120; address += 16) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < 16; ++i) {
            bytes.push_back(static_cast<std::uint8_t>((address + i) * 7 + 1));
        }
        std::copy(bytes.begin(), bytes.end(), f.image.begin() + address);
        f.text += DataRecord(address, bytes);
    }
    const std::vector<std::uint8_t> top{0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(top.begin(), top.end(), f.image.begin() + 0x3FF0);
    f.text += DataRecord(0x3FF0, top);
    f.text += ":00000001FF\r\n";
    return f;
}

std::string Raw(const Image& image) {
    return {reinterpret_cast<const char*>(image.data()), image.size()};
}

std::string Dump(std::span<const std::uint8_t> block) {
    return FormatHexDump(block, 0, 64);
}

// A dump as the program prints it: CR LF becomes LF.
std::string Printed(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

// The 16-bit sum of an image, counted here.
std::uint32_t Sum16(const Image& image) {
    std::uint32_t sum = 0;
    for (const std::uint8_t b : image) {
        sum += b;
    }
    return sum & 0xFFFF;
}

// The line VERIFY prints after its result.
std::string ChecksumLine(const Image& chip, const Image& file) {
    return "checksum: chip " + Hex(Sum16(chip), 4) + ", file " + Hex(Sum16(file), 4) +
           (Sum16(chip) == Sum16(file) ? ", same\n" : ", differs\n");
}

std::span<const std::uint8_t> Block(const Image& image, std::size_t b) {
    return std::span<const std::uint8_t>(image).subspan(b * 64, 64);
}

// A message box as averlin-cli writes it for a user who reads no Japanese (the tests' locale):
// the message, then its English meaning.
std::string MessageLine(std::string_view caption, std::string_view text) {
    return std::string(caption) + ": " + std::string(text) + "\n  (" +
           std::string(messages::EnglishMeaning(text)) + ")\n";
}

// The locale in which the children run: not Japanese, unless a test says so.
const bool kEnglishLocale = setenv("LC_ALL", "C.UTF-8", 1) == 0;

// Sets LC_ALL for the children of one test; the tests' locale again afterwards.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) { setenv("LC_ALL", name, 1); }
    ~ScopedLocale() { setenv("LC_ALL", "C.UTF-8", 1); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
};

// The image that the product's own loader makes of a file.
Image LoadWithProductLoader(const std::filesystem::path& file) {
    Image image{};
    bool ended = false;
    std::int32_t last = 0;
    HexRecordState records;
    RecordingHost host;
    EXPECT_EQ(LoadHexFile(file.filename().string(), file, {image, ended, last, records}, host), 0);
    EXPECT_THAT(host.messages, IsEmpty());
    return image;
}

class CliTest : public testing::Test {
protected:
    CliTest() {
        fixture_ = SmallProgram();
        WriteWholeFile(hexFile(), fixture_.text);
    }
    std::string hexFile() const { return (dir_ / "program.hex").string(); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // Runs averlin-cli on the board the binary runs on (board_under_test.h): with the firmware in
    // the loop, --sim gets --sim-firmware beside it.
    CliRun Run(std::vector<std::string> args) { return RunCli(OnBoardUnderTest(args), dir_); }
    CliRun RunOnTerminal(std::vector<std::string> args) {
        return RunCliOnTerminal(OnBoardUnderTest(args), dir_);
    }
    static std::vector<std::string> OnBoardUnderTest(std::vector<std::string> args) {
        const auto sim = std::find(args.begin(), args.end(), "--sim");
        if (Fx2BoardUnderTest() && sim != args.end()) {
            args.insert(sim + 1, "--sim-firmware");
        }
        return args;
    }

    TempDir dir_;
    HexFixture fixture_;
};

// --- Usage ---------------------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;
};

class UsageErrors : public CliTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, ExitOneWithAComplaintAndNoBoardTraffic) {
    std::vector<std::string> args{"--trace", path("t.trace")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, HasSubstr(GetParam().complaint));
    EXPECT_TRUE(ReadWholeFile(path("t.trace")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    testing::Values(
        UsageCase{"NoCommand", {"--sim"}, "no command"},
        UsageCase{"UnknownCommand", {"--sim", "flash"}, "unknown command flash"},
        UsageCase{"MissingFile", {"--sim", "id", "prog"}, "prog needs an argument"},
        UsageCase{"UnknownOption", {"--sim", "--fast", "id"}, "unknown option --fast"},
        UsageCase{"OptionAfterCommand", {"--sim", "id", "--quiet"}, "before the first"},
        UsageCase{"SimOptionWithoutSim", {"--sim-id", "21", "id"}, "need --sim"},
        UsageCase{"FirmwareWithoutSim", {"--sim-firmware", "id"}, "need --sim"},
        UsageCase{"BadSiliconId", {"--sim", "--sim-id", "G1", "id"}, "--sim-id"},
        UsageCase{"LongSiliconId", {"--sim", "--sim-id", "12345", "id"}, "--sim-id"},
        UsageCase{"MissingFlashFile",
                  {"--sim", "--sim-flash", "/nonexistent", "id"},
                  "cannot read the flash file"},
        // A device never ends: it is refused without being read.
        UsageCase{"FlashFileADevice",
                  {"--sim", "--sim-flash", "/dev/zero", "id"},
                  "'/dev/zero' is not a regular file"},
        UsageCase{
            "FlashFileAFolder", {"--sim", "--sim-flash", "/", "id"}, "'/' is not a regular file"},
        UsageCase{"ZeroCount", {"--sim", "--sim-refuse-request", "0", "id"}, "count from 1"},
        // A block number the box would read as another block (00, or its low 8 bits).
        UsageCase{"BlockOf3Digits", {"--sim", "read", "100"}, "not '100'"},
        UsageCase{"BlockNotHex", {"--sim", "read", "zz"}, "not 'zz'"},
        UsageCase{"BlockEmpty", {"--sim", "read", ""}, "not ''"},
        UsageCase{"BlockOnlyPrefix", {"--sim", "read", "0x"}, "not '0x'"},
        UsageCase{"BlockWide", {"--sim", "read", "0x100"}, "not '0x100'"},
        UsageCase{"BlockTrailing", {"--sim", "read", "1g"}, "not '1g'"},
        UsageCase{"BlockNegative", {"--sim", "read", "-1"}, "not '-1'"},
        UsageCase{"BlockBlank", {"--sim", "read", " 1"}, "not ' 1'"},
        // Options act left to right: an unknown one ends the run before later ones.
        UsageCase{"UnknownBeforeHelp", {"--sim", "--bogus", "--help"}, "unknown option --bogus"},
        UsageCase{"UnknownBeforeBadValue",
                  {"--sim", "--fast", "--sim-id", "G1", "id"},
                  "unknown option --fast"},
        UsageCase{
            "UnknownBeforeMissingValue", {"--sim", "--fast", "--sim-id"}, "unknown option --fast"},
        UsageCase{"SingleDashIsAWord", {"--sim", "-q", "id"}, "unknown command -q"},
        UsageCase{"SeparatorIsNoOption", {"--sim", "--", "id"}, "unknown option --"},
        UsageCase{"SimIdWithoutValue", {"--sim", "--sim-id"}, "--sim-id needs a value"},
        UsageCase{
            "IfclkWithoutClock", {"--sim", "--sim-ifclk", "30000000", "id"}, "need --sim-clock"},
        UsageCase{
            "ZeroIfclk", {"--sim", "--sim-clock", "--sim-ifclk", "0", "id"}, "--sim-ifclk wants"},
        UsageCase{"CostNotANumber",
                  {"--sim", "--sim-clock", "--sim-bulk-us", "fast", "id"},
                  "--sim-bulk-us wants"},
        UsageCase{"BusyScaleWithoutClock",
                  {"--sim", "--sim-busy-scale", "2", "id"},
                  "--sim-busy-scale and the transfer costs need --sim-clock"},
        UsageCase{"BusyScaleNotANumber",
                  {"--sim", "--sim-clock", "--sim-busy-scale", "slow", "id"},
                  "--sim-busy-scale wants a factor from 0.01 to 100, not 'slow'"},
        UsageCase{
            "BusyScaleZero", {"--sim", "--sim-clock", "--sim-busy-scale", "0", "id"}, "not '0'"},
        UsageCase{"BusyScaleOverTheMost",
                  {"--sim", "--sim-clock", "--sim-busy-scale", "100.5", "id"},
                  "not '100.5'"},
        UsageCase{"BusyScaleTrailing",
                  {"--sim", "--sim-clock", "--sim-busy-scale", "2x", "id"},
                  "not '2x'"},
        UsageCase{"ClockWithoutSim", {"--sim-clock", "id"}, "need --sim"}),
    [](const testing::TestParamInfo<UsageCase>& p) { return p.param.name; });

// On the clocked board each command is followed by its line of modelled figures on standard
// error; at a slower IFCLK the polls come too early, which costs time, not the result.
TEST_F(CliTest, SimClockPrintsEachCommandsModelledFigures) {
    const std::regex line(
        "modelled: (id|prog|verify|dump) [0-9]+\\.[0-9]{2} s, [0-9]+ transfers, ([0-9]+) polls "
        "without the done flag");
    for (const char* ifclk : {"48000000", "30000000"}) {
        SCOPED_TRACE(ifclk);
        const std::string dump = path(std::string("dump-") + ifclk + ".hex");
        const CliRun run = Run({"--sim", "--sim-clock", "--sim-ifclk", ifclk, "--quiet", "id",
                                "prog", hexFile(), "verify", hexFile(), "dump", dump});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("V-OK"));
        EXPECT_EQ(LoadWithProductLoader(dump), LoadWithProductLoader(hexFile()));
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 4u) << run.err;
        const std::vector<std::string> commands = {"id", "prog", "verify", "dump"};
        long misses = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(lines[i], match, line)) << lines[i];
            EXPECT_EQ(match[1], commands[i]);
            misses += std::stol(match[2]);
        }
        // At 48 MHz no send misses; the write-block handshake's wait tries below the chip's
        // table once. At 30 MHz the sends miss until their wait has learned the rate.
        if (std::string_view(ifclk) == "48000000") {
            EXPECT_LE(misses, 1);
        } else {
            EXPECT_GT(misses, 0);
            EXPECT_LT(misses, 20);
        }
    }
    const CliRun plain = Run({"--sim", "--quiet", "id"});
    EXPECT_THAT(plain.err, IsEmpty()) << "no figures without --sim-clock";
}

// --sim-busy-scale makes every busy time of the chip longer or shorter: PROG. waits 256 times
// for a block write of 10 ms on the table.
TEST_F(CliTest, SimBusyScaleLengthensTheChipsBusyTimes) {
    const std::regex line("modelled: prog ([0-9]+\\.[0-9]{2}) s, .*");
    std::vector<double> seconds;
    for (const char* scale : {"1", "4"}) {
        SCOPED_TRACE(scale);
        const CliRun run =
            Run({"--sim", "--sim-clock", "--sim-busy-scale", scale, "--quiet", "prog", hexFile()});
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch match;
        const std::string err = run.err.substr(0, run.err.find('\n'));
        ASSERT_TRUE(std::regex_match(err, match, line)) << run.err;
        seconds.push_back(std::stod(match[1]));
    }
    // Three more block-write times of 10 ms for each of the 256 blocks, and the erase's too.
    EXPECT_GE(seconds[1] - seconds[0], 256 * 3 * 0.010);
}

// The flash file holds at most the 16384 bytes of the flash; one more is refused.
TEST_F(CliTest, FlashFileOfMoreThanTheFlashIsAUsageError) {
    WriteWholeFile(path("big.bin"), std::string(16385, '\x5A'));
    const CliRun run = Run({"--sim", "--sim-flash", path("big.bin"), "id"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("is larger than 16384 bytes"));
    EXPECT_THAT(run.out, IsEmpty());
}

TEST_F(CliTest, TraceWithoutFileIsAUsageError) {
    const CliRun run = Run({"--sim", "--trace"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("--trace needs a file name"));
}

TEST_F(CliTest, DumpRefusesAnExistingFileBeforeTouchingTheBoard) {
    WriteWholeFile(path("old.hex"), "keep me");
    const CliRun run = Run({"--sim", "--trace", path("t.trace"), "id", "dump", path("old.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("exists already"));
    EXPECT_EQ(ReadWholeFile(path("old.hex")), "keep me");
    EXPECT_THAT(run.out, IsEmpty());  // not even id ran
    EXPECT_TRUE(ReadWholeFile(path("t.trace")).empty());
}

TEST_F(CliTest, HelpListsEveryCommandAndTheVirtualBoardOptions) {
    const CliRun run = Run({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"id ", "erase ", "prog FILE", "verify FILE", "read BLOCK", "dump FILE",
                             "--sim ", "--trace FILE", "--quiet", "--sim-firmware",
                             "--sim-flash FILE", "--sim-id HEX", "--sim-no-chip", "--sim-no-board",
                             "--sim-refuse-request N", "--sim-unplug-at N", "exit status"}) {
        EXPECT_THAT(run.out, HasSubstr(word));
    }
}

TEST_F(CliTest, VersionNamesTheProgramAndItsVersion) {
    const CliRun run = Run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "averlin-cli " AVERLIN_VERSION "\n");
}

// --- Each command ---------------------------------------------------------------------------

struct IdCase {
    const char* option;  // --sim-id value, or "" for the board's default chip
    const char* shown;
};

class GetId : public CliTest, public testing::WithParamInterface<IdCase> {};

TEST_P(GetId, ShowsTheIdInBothBoxesLineByLine) {
    std::vector<std::string> args{"--sim"};
    if (*GetParam().option != '\0') {
        args.insert(args.end(), {"--sim-id", GetParam().option});
    }
    args.push_back("id");
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              std::string("ChipID = ") + GetParam().shown + "\nID:" + GetParam().shown + "\n");
    EXPECT_THAT(run.err, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cli, GetId,
                         testing::Values(IdCase{"", "0A"}, IdCase{"21", "21"}, IdCase{"1234", "34"},
                                         IdCase{"ff", "FF"}),
                         [](const testing::TestParamInfo<IdCase>& p) {
                             return std::string("Shows") + p.param.shown;
                         });

TEST_F(CliTest, EraseShowsErsOkAndClearsTheChip) {
    WriteWholeFile(path("full.bin"), std::string(16384, '\x5A'));
    const CliRun run =
        Run({"--sim", "--sim-flash", path("full.bin"), "erase", "read", "0", "read", "FF"});
    EXPECT_EQ(run.status, 0);
    const std::array<std::uint8_t, 64> erased{};
    EXPECT_EQ(run.out,
              "ERS-OK\nREAD:00\n" + Printed(Dump(erased)) + "READ:FF\n" + Printed(Dump(erased)));
}

TEST_F(CliTest, ProgShowsEveryStepOfTheWindowOneLineEach) {
    const CliRun run = Run({"--sim", "prog", hexFile()});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected{"ChipID = 0A", "ID:0A", "ERS-OK", ""};
    for (std::uint32_t b = 0; b < 256; ++b) {
        expected.push_back(Hex(b, 2) + " ");
    }
    expected.push_back("DONE");
    EXPECT_THAT(Lines(run.out), ElementsAreArray(expected));
    EXPECT_THAT(run.err, IsEmpty());
}

struct ReadCase {
    const char* typed;
    std::size_t block;
};

class ReadBlock : public CliTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBlock, ReadsTheBlockTheBoxTextNamesAndShowsItsDump) {
    Image chip{};
    for (std::size_t i = 0; i < chip.size(); ++i) {
        chip[i] = static_cast<std::uint8_t>(i / 64 + i % 64);  // every block differs
    }
    WriteWholeFile(path("chip.bin"), Raw(chip));
    const CliRun run = Run({"--sim", "--sim-flash", path("chip.bin"), "read", GetParam().typed});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "READ:" + Hex(static_cast<std::uint32_t>(GetParam().block), 2) + "\n" +
                           Printed(Dump(Block(chip, GetParam().block))));
}

INSTANTIATE_TEST_SUITE_P(Cli, ReadBlock,
                         testing::Values(ReadCase{"1a", 0x1A}, ReadCase{"1A", 0x1A},
                                         ReadCase{"0x1f", 0x1F}, ReadCase{"0XFF", 0xFF},
                                         ReadCase{"ff", 0xFF}, ReadCase{"3", 0x03},
                                         ReadCase{"00", 0x00}),
                         [](const testing::TestParamInfo<ReadCase>& p) {
                             return "Typed" + std::to_string(p.index) + "Block" +
                                    Hex(static_cast<std::uint32_t>(p.param.block), 2);
                         });

// --- Round trip --------------------------------------------------------------------------------

TEST_F(CliTest, ProgVerifyDumpRoundTripOnOneBoard) {
    const CliRun run =
        Run({"--sim", "--quiet", "prog", hexFile(), "verify", hexFile(), "dump", path("dump.hex")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The dump is 256 records of 64 bytes at 0000, 0040, ... 3FC0 and the end record.
    const std::vector<std::string> lines = Lines(ReadWholeFile(path("dump.hex")));
    ASSERT_EQ(lines.size(), 257u);
    for (std::size_t b = 0; b < 256; ++b) {
        EXPECT_EQ(lines[b].substr(0, 9), ":40" + Hex(static_cast<std::uint32_t>(b * 64), 4) + "00");
        EXPECT_EQ(lines[b].size(), 1 + 8 + 128 + 2 + 1u) << "line " << b;  // with its CR
        // The loader skips checksums, so check them here: a record's bytes sum to 0 mod 256.
        std::uint32_t sum = 0;
        for (std::size_t i = 1; i + 2 < lines[b].size(); i += 2) {
            sum += static_cast<std::uint32_t>(std::stoul(lines[b].substr(i, 2), nullptr, 16));
        }
        EXPECT_EQ(sum & 0xFF, 0u) << "line " << b;
    }
    EXPECT_EQ(lines[256], ":00000001FF\r");
    // It loads back through the product's loader to the image that was programmed.
    EXPECT_EQ(LoadWithProductLoader(path("dump.hex")), fixture_.image);
    // And a chip holding exactly those bytes verifies against it.
    WriteWholeFile(path("chip.bin"), Raw(fixture_.image));
    const CliRun again =
        Run({"--sim", "--sim-flash", path("chip.bin"), "verify", path("dump.hex")});
    EXPECT_EQ(again.status, 0);
}

// The same runs, on the instant board and with Averlin's firmware in the loop: every transfer of
// the trace, every text, every exit status and every file written must be the same, the failing
// runs included.
struct BothBoardsCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<std::string> commands;  // "HEX" is the fixture's file, "DUMP" a file to write
    int status;
};

class BothBoards : public CliTest, public testing::WithParamInterface<BothBoardsCase> {};

TEST_P(BothBoards, TraceTheSameRunByteForByte) {
    const BothBoardsCase& row = GetParam();
    WriteWholeFile(path("changed.bin"), std::string(1, '\x7F'));
    struct Result {
        CliRun run;
        std::string trace;
        std::string dump;
    };
    const auto runOn = [&](const std::string& board, bool firmware) {
        std::vector<std::string> args{"--sim"};
        if (firmware) {
            args.push_back("--sim-firmware");
        }
        args.insert(args.end(), row.simOptions.begin(), row.simOptions.end());
        for (std::string& option : args) {
            option = option == "CHANGED" ? path("changed.bin") : option;
        }
        args.insert(args.end(), {"--quiet", "--trace", path(board + ".trace")});
        for (const std::string& word : row.commands) {
            args.push_back(word == "HEX"    ? hexFile()
                           : word == "DUMP" ? path(board + ".hex")
                                            : word);
        }
        Result result{RunCli(args, dir_), ReadWholeFile(path(board + ".trace")),
                      ReadWholeFile(path(board + ".hex"))};
        return result;
    };
    const Result instant = runOn("instant", false);
    const Result firmware = runOn("firmware", true);
    EXPECT_EQ(instant.run.status, row.status) << instant.run.err;
    EXPECT_EQ(firmware.run.status, instant.run.status) << firmware.run.err;
    EXPECT_EQ(firmware.run.out, instant.run.out);
    EXPECT_EQ(firmware.run.err, instant.run.err);
    EXPECT_GT(Lines(instant.trace).size(), 2u);
    EXPECT_TRUE(firmware.trace == instant.trace) << "the traces differ";
    EXPECT_EQ(firmware.dump, instant.dump);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BothBoards,
    testing::Values(
        BothBoardsCase{"WholeRun",
                       {},
                       {"prog", "HEX", "verify", "HEX", "read", "2", "dump", "DUMP", "id", "erase"},
                       0},
        BothBoardsCase{"ChangedChipByte", {"--sim-flash", "CHANGED"}, {"verify", "HEX"}, 4},
        BothBoardsCase{"NoChip", {"--sim-no-chip"}, {"id"}, 3},
        BothBoardsCase{"RefusedRequest", {"--sim-refuse-request", "30"}, {"prog", "HEX"}, 2},
        BothBoardsCase{"Unplugged", {"--sim-unplug-at", "500"}, {"prog", "HEX"}, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CliTest, VerifyOfTheRealFixtureAfterProgAndDump) {
    const std::filesystem::path real =
        std::filesystem::path(AVERLIN_SHARED_DIR) / "fixtures/real-hex/usb_uart_um.hex";
    if (!std::filesystem::exists(real)) {
        GTEST_SKIP() << "no shared fixture at " << real;
    }
    const CliRun run = Run({"--sim", "--quiet", "prog", real.string(), "verify", real.string(),
                            "dump", path("dump.hex")});
    ASSERT_EQ(run.status, 0) << run.err;
    // VERIFY and its checksum line, then the last READ of dump.
    EXPECT_THAT(run.out, HasSubstr("V-OK\nchecksum: chip 2B2E, file 2B2E, same\nREAD:FF\n"));
    EXPECT_EQ(LoadWithProductLoader(path("dump.hex")), LoadWithProductLoader(real));
}

// --- Failures ----------------------------------------------------------------------------------

TEST_F(CliTest, ChangedChipByteGivesExitFourAndTheVerifyErrorLine) {
    Image chip = fixture_.image;
    chip[0x07C5] = 0xFF;  // block 1F, offset 05; the file leaves 0x30 there
    WriteWholeFile(path("chip.bin"), Raw(chip));
    const CliRun run = Run({"--sim", "--sim-flash", path("chip.bin"), "verify", hexFile(), "id"});
    EXPECT_EQ(run.status, 4);
    std::string expected;
    for (std::size_t b = 0; b <= 0x1F; ++b) {
        expected += Hex(static_cast<std::uint32_t>(b), 2) + "\n" + Printed(Dump(Block(chip, b)));
    }
    expected += "1F?\n\nERR Adrs=05: 30(MEM) / FF(PSoC)\n" + ChecksumLine(chip, fixture_.image);
    EXPECT_EQ(run.out, expected);  // and id did not run after it
    EXPECT_THAT(run.err, IsEmpty());
}

TEST_F(CliTest, NoChipTimesOutWithExitThreeAndStopsTheRun) {
    const CliRun run = Run({"--sim", "--sim-no-chip", "id", "erase"});
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, MessageLine(messages::kAppCaption, messages::kWaitAndPollTimeout));
}

// --- HEX files: strict by default ------------------------------------------------------------

struct StrictCase {
    const char* name;
    std::string content;
    const char* command;
    const char* complaint;  // where and what, as the message names it
};

class StrictHex : public CliTest, public testing::WithParamInterface<StrictCase> {};

// Every file that today's loader would take in part or misread is refused whole before the board
// is opened: exit 5, the file, the line and the fault named, and not even the open on the trace.
TEST_P(StrictHex, RefusedBeforeTheBoardIsOpened) {
    const std::string file = path("bad.hex");
    WriteWholeFile(file, GetParam().content);
    const CliRun run = Run({"--sim", "--trace", path("t.trace"), "id", GetParam().command, file});
    EXPECT_EQ(run.status, 5);
    EXPECT_THAT(run.out, IsEmpty());  // id did not run either
    EXPECT_THAT(run.err, HasSubstr(std::string(GetParam().command) + ": " + file + ": " +
                                   GetParam().complaint));
    EXPECT_THAT(run.err, HasSubstr("Nothing was sent to the board"));
    EXPECT_EQ(ReadWholeFile(path("t.trace")), "");
}

const std::string kEndRecord = ":00000001FF\r\n";

const StrictCase kStrictCases[] = {
    {.name = "Empty", .content = "", .command = "prog", .complaint = "the file is empty"},
    {.name = "CutAtALineEnd",
     .content = DataRecord(0, {1, 2}),
     .command = "prog",
     .complaint = "no end-of-file record"},
    {.name = "SegmentAt4000",
     .content = DataRecord(0, {1}) + ":020000020400F8\r\n" + DataRecord(0, {1}) + kEndRecord,
     .command = "prog",
     .complaint = "line 3: data between 4000 and FFFF"},
    {.name = "WrongChecksum",
     .content = ":040000000102030400\r\n" + kEndRecord,
     .command = "verify",
     .complaint = "line 1: wrong checksum"},
    {.name = "NonHexDigits",
     .content = DataRecord(0, {1}) + ":020000004G1Z\r\n" + kEndRecord,
     .command = "prog",
     .complaint = "line 2, character 11: not a hexadecimal digit"},
    {.name = "Nul",
     .content = DataRecord(0, {1}) +
                std::string(":01000\0"
                            "0041BE\r\n",
                            14) +
                kEndRecord,
     .command = "prog",
     .complaint = "line 2, character 7: not a hexadecimal digit"},
    {.name = "DataPastTheFlash",
     .content = DataRecord(0x3FF0, std::vector<std::uint8_t>(32, 1)) + kEndRecord,
     .command = "verify",
     .complaint = "line 1: data between 4000 and FFFF"},
    {.name = "TextAfterTheEnd",
     .content = DataRecord(0, {1}) + kEndRecord + "\r\nmore\r\n",
     .command = "prog",
     .complaint = "line 4: line after the end-of-file record"},
};

INSTANTIATE_TEST_SUITE_P(Cli, StrictHex, testing::ValuesIn(kStrictCases),
                         [](const testing::TestParamInfo<StrictCase>& p) { return p.param.name; });

TEST_F(CliTest, StrictCheckRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(mkfifo(path("fifo.hex").c_str(), 0600), 0);
    for (const std::string& file :
         {path("fifo.hex"), std::string("/dev/zero"), path("missing.hex")}) {
        SCOPED_TRACE(file);
        for (const bool lenient : {false, true}) {
            std::vector<std::string> args{"--sim"};
            if (lenient) {
                args.push_back("--lenient");
            }
            args.insert(args.end(), {"prog", file});
            const CliRun run = Run(args);
            EXPECT_EQ(run.status, 5);
            if (file != path("missing.hex")) {
                EXPECT_THAT(run.err, HasSubstr(file + ": not a regular file"));
            } else if (!lenient) {
                EXPECT_THAT(run.err, HasSubstr(file + ": cannot be opened or read"));
            } else {  // the loader's own message, as in the window
                EXPECT_THAT(run.err, HasSubstr(messages::kCannotOpenFile));
            }
        }
    }
}

TEST_F(CliTest, StrictCheckAcceptsTheMakersSectionsAfterTheImage) {
    WriteWholeFile(hexFile(),
                   fixture_.text.substr(0, fixture_.text.size() - kEndRecord.size()) +
                       ":020000040010EA\r\n" + DataRecord(0, {0xFF, 0xFF}) + ":020000040020DA\r\n" +
                       DataRecord(0, {static_cast<std::uint8_t>(Sum16(fixture_.image) >> 8),
                                      static_cast<std::uint8_t>(Sum16(fixture_.image))}) +
                       kEndRecord);
    const CliRun run = Run({"--sim", "--quiet", "prog", hexFile(), "verify", hexFile()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out,
                testing::EndsWith("V-OK\n" + ChecksumLine(fixture_.image, fixture_.image)));
}

// Files as srec_cat and objcopy write them (made by tests/image/data/make_tool_hex.sh): the 04
// record with upper 0000 first, sections above the flash by an 04 or an 02 record. Both readings
// program the image the file holds, read here from the bytes the tools were given.
struct ToolFileCase {
    const char* name;
    const char* file;
    bool tail;               // the 40 bytes at 3F00
    std::size_t bytesAbove;  // data bytes at 10000 and above
};

class ToolHexFile : public CliTest, public testing::WithParamInterface<ToolFileCase> {};

TEST_P(ToolHexFile, ProgramsAndVerifiesTheImageTheFileHolds) {
    const std::filesystem::path file =
        std::filesystem::path(AVERLIN_SOURCE_DIR) / "fuzz/corpus/hex_loader_fuzz" / GetParam().file;
    Image expected;
    expected.fill(kUnsetByte);
    for (std::size_t i = 0; i < 100; ++i) {
        expected[i] = static_cast<std::uint8_t>(7 * i + 3);
    }
    for (std::size_t i = 0; GetParam().tail && i < 40; ++i) {
        expected[0x3F00 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    for (const bool lenient : {false, true}) {
        SCOPED_TRACE(lenient ? "--lenient" : "strict");
        const std::string dump = path(lenient ? "lenient.hex" : "strict.hex");
        std::vector<std::string> args{"--sim", "--quiet"};
        if (lenient) {
            args.push_back("--lenient");
        }
        args.insert(args.end(), {"prog", file.string(), "verify", file.string(), "dump", dump});
        const CliRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("V-OK\n"));
        EXPECT_EQ(Raw(LoadWithProductLoader(dump)), Raw(expected));
        const std::string note = std::to_string(GetParam().bytesAbove) +
                                 " data bytes of the file are not programmed: they lie at 10000 "
                                 "and above, outside the flash";
        if (lenient && GetParam().bytesAbove != 0) {
            EXPECT_THAT(run.err, HasSubstr("prog: " + file.string() + ": " + note));
        } else {
            EXPECT_THAT(run.err, testing::Not(HasSubstr("not programmed")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ToolHexFile,
    testing::Values(ToolFileCase{"SrecCat", "srec-cat-default.hex", true, 0},
                    ToolFileCase{"SrecCatSectionAbove", "srec-cat-section-above.hex", false, 64},
                    ToolFileCase{"Objcopy", "objcopy-plain.hex", false, 0},
                    ToolFileCase{"ObjcopySegmentAbove", "objcopy-segment-above.hex", false, 64}),
    [](const testing::TestParamInfo<ToolFileCase>& p) { return p.param.name; });

// A refusal points to --lenient only where the loader would take in every data byte for the
// flash; --lenient says how many data bytes it leaves out.
struct LenientHintCase {
    const char* name;
    std::string content;
    bool hint;
    int lenientStatus;
    const char* note;  // what --lenient says of the bytes it leaves out; nullptr: nothing
};

class LenientHint : public CliTest, public testing::WithParamInterface<LenientHintCase> {};

TEST_P(LenientHint, OnlyWhereLenientProgramsEveryByte) {
    const std::string file = path("f.hex");
    WriteWholeFile(file, GetParam().content);
    const CliRun strict = Run({"--sim", "--quiet", "prog", file});
    EXPECT_EQ(strict.status, 5);
    EXPECT_EQ(strict.err.find("--lenient") != std::string::npos, GetParam().hint) << strict.err;
    const CliRun lenient = Run({"--sim", "--quiet", "--lenient", "prog", file});
    EXPECT_EQ(lenient.status, GetParam().lenientStatus) << lenient.err;
    if (GetParam().note == nullptr) {
        EXPECT_THAT(lenient.err, testing::Not(HasSubstr("not programmed")));
    } else {
        EXPECT_THAT(lenient.err, HasSubstr("prog: " + file + ": " + GetParam().note));
        EXPECT_EQ(lenient.err.find(GetParam().note), lenient.err.rfind(GetParam().note));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, LenientHint,
    testing::Values(
        LenientHintCase{"WrongChecksum", ":0400000001020304FF\r\n" + kEndRecord, true, 0, nullptr},
        LenientHintCase{"DataAfterTheEnd",
                        DataRecord(0, {1}) + kEndRecord + DataRecord(0x10, {1, 2, 3}), false, 0,
                        "3 data bytes of the file are not programmed"},
        LenientHintCase{"Overlapping",
                        DataRecord(0, {1, 2, 3, 4}) + DataRecord(2, {9, 9}) + kEndRecord, false, 0,
                        "2 data bytes of the file are not programmed"},
        LenientHintCase{"UnknownTypeThenData",
                        DataRecord(0, {1}) + ":00000006FA\r\n" + DataRecord(0x10, {1, 2}) +
                            ":020000040010EA\r\n" + DataRecord(0, {7}) + kEndRecord,
                        false, 0, "3 data bytes of the file are not programmed"},
        LenientHintCase{"DataAt4000", DataRecord(0, {1}) + DataRecord(0x4000, {1}) + kEndRecord,
                        false, 5, nullptr}),
    [](const testing::TestParamInfo<LenientHintCase>& p) { return p.param.name; });

// --lenient: the window's rules. A file the strict check refuses programs as the window would
// (a wrong checksum is not read), and a file the loader refuses gives the window's message.
TEST_F(CliTest, LenientProgramsAsTheWindowDoes) {
    WriteWholeFile(path("sum.hex"), ":0400000001020304FF\r\n" + kEndRecord);
    const CliRun run = Run({"--sim", "--lenient", "--quiet", "prog", path("sum.hex"), "read", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    Image expected;
    expected.fill(kUnsetByte);
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
    EXPECT_THAT(run.out, HasSubstr(Printed(Dump(Block(expected, 0)))));
}

struct BadFileCase {
    const char* name;
    const char* content;  // nullptr: the file does not exist
    const char* command;
    std::string_view message;
    int requestsAfterStartup;  // VERIFY ends target access even when the load failed
};

class LenientBadHexFile : public CliTest, public testing::WithParamInterface<BadFileCase> {};

TEST_P(LenientBadHexFile, ExitFiveAndNoBoardTrafficAfterStartUp) {
    const std::string file = path("bad.hex");
    if (GetParam().content != nullptr) {
        WriteWholeFile(file, GetParam().content);
    }
    // Start-up as the trace of a good run shows it: everything before the first command.
    const CliRun good = Run({"--sim", "--trace", path("good.trace"), "erase"});
    ASSERT_EQ(good.status, 0);
    const std::vector<std::string> goodTrace = Lines(ReadWholeFile(path("good.trace")));
    const CliRun run =
        Run({"--sim", "--lenient", "--trace", path("bad.trace"), GetParam().command, file, "id"});
    EXPECT_EQ(run.status, 5);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, testing::StartsWith(std::string(messages::kAppCaption) + ": " +
                                             std::string(GetParam().message)));
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("bad.trace")));
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.back(), "close");
    // The start-up is the open, the operating mode, three port writes, the GPIF setting and
    // three waveforms: the first nine lines of every run.
    const std::size_t startup = 9;
    ASSERT_GE(goodTrace.size(), startup);
    ASSERT_EQ(trace.size(),
              startup + static_cast<std::size_t>(GetParam().requestsAfterStartup) + 1);
    EXPECT_TRUE(std::equal(trace.begin(), trace.begin() + startup, goodTrace.begin()));
    EXPECT_THAT(goodTrace[startup - 1], HasSubstr("req=05"));  // the last waveform load
    if (GetParam().requestsAfterStartup == 1) {
        EXPECT_THAT(trace[startup], testing::StartsWith("ctrl in req=02 val=0008 idx=0000"));
    }
}

const BadFileCase kBadFileCases[] = {
    {.name = "ProgNotHex",
     .content = "hello\r\n",
     .command = "prog",
     .message = messages::kNotHexFile,
     .requestsAfterStartup = 0},
    {.name = "ProgTextAfterEnd",
     .content = ":00000001FF\r\nmore\r\n",
     .command = "prog",
     .message = messages::kNotHexFile,
     .requestsAfterStartup = 0},
    {.name = "ProgMissing",
     .content = nullptr,
     .command = "prog",
     .message = messages::kCannotOpenFile,
     .requestsAfterStartup = 0},
    {.name = "VerifyNotHex",
     .content = "hello\r\n",
     .command = "verify",
     .message = messages::kNotHexFile,
     .requestsAfterStartup = 1},
};

INSTANTIATE_TEST_SUITE_P(Cli, LenientBadHexFile, testing::ValuesIn(kBadFileCases),
                         [](const testing::TestParamInfo<BadFileCase>& p) { return p.param.name; });

TEST_F(CliTest, NoFileSelectedIsExitFive) {
    const CliRun strict = Run({"--sim", "prog", dir_.path().string() + "/"});
    EXPECT_EQ(strict.status, 5);
    EXPECT_THAT(strict.err, HasSubstr("not a regular file"));
    const CliRun lenient = Run({"--sim", "--lenient", "prog", dir_.path().string() + "/"});
    EXPECT_EQ(lenient.status, 5);
    EXPECT_EQ(lenient.err, MessageLine(messages::kAppCaption, messages::kNoFileSelected));
}

// The English line follows each message, --quiet or not, and only where the user's language is
// not Japanese; LANG counts where LC_ALL is not set.
TEST_F(CliTest, EveryMessageHasAnEnglishLineUnlessTheLocaleIsJapanese) {
    ASSERT_TRUE(kEnglishLocale);
    const std::string board =
        std::string(messages::kAppCaption) + ": " + std::string(messages::kBoardNotFound) + "\n";
    EXPECT_EQ(Run({"--sim", "--sim-no-board", "id"}).err,
              board + "  (The Averlin board cannot be found.)\n");
    EXPECT_EQ(Run({"--sim", "--sim-no-board", "--quiet", "id"}).err,
              board + "  (The Averlin board cannot be found.)\n");
    {
        const ScopedLocale japanese("ja_JP.UTF-8");
        EXPECT_EQ(Run({"--sim", "--sim-no-board", "--quiet", "id"}).err, board);
    }
    {
        const ScopedLocale none("");
        setenv("LANG", "ja_JP.UTF-8", 1);
        const CliRun run = Run({"--sim", "--sim-no-board", "id"});
        unsetenv("LANG");
        EXPECT_EQ(run.err, board);
    }
    for (const messages::Meaning& meaning : messages::kMeanings) {
        SCOPED_TRACE(meaning.text);
        EXPECT_FALSE(meaning.english.empty());
        EXPECT_EQ(messages::EnglishMeaning(std::string(meaning.text) + "\r\n/tmp/x.hex"),
                  meaning.english);
    }
    EXPECT_EQ(messages::EnglishMeaning("ChipID = 0A"), "");
}

// The users' table of messages has a row for every message, with the meaning printed here.
TEST(CliMessagesPageTest, TheTableOfMessagesHasEveryMessageWithItsEnglishMeaning) {
    const std::string page = ReadWholeFile(AVERLIN_SOURCE_DIR "/docs/user/messages.md");
    for (const messages::Meaning& meaning : messages::kMeanings) {
        EXPECT_THAT(page, HasSubstr("\n| " + std::string(meaning.text)));
        EXPECT_THAT(page, HasSubstr(" | " + std::string(meaning.english) + " | "));
    }
}

TEST_F(CliTest, MissingBoardIsExitTwoAndTheTraceHoldsOnlyTheOpen) {
    const CliRun run = Run({"--sim", "--sim-no-board", "--trace", path("t.trace"), "id"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, MessageLine(messages::kAppCaption, messages::kBoardNotFound));
    EXPECT_EQ(ReadWholeFile(path("t.trace")), "open Ezusb-0 -> -1\n");
}

// The n-th vendor request refused: the command's message, the board closed, exit 2, and the
// trace ends with the refused request and the close, flushed although the program ended there.
TEST_F(CliTest, RefusedRequestsTakeTheFatalPathAndTheTraceEndsWithTheClose) {
    const CliRun good = Run({"--sim", "--trace", path("good.trace"), "id"});
    ASSERT_EQ(good.status, 0);
    const std::vector<std::string> goodTrace = Lines(ReadWholeFile(path("good.trace")));
    struct Probe {
        std::string request;  // what the n-th control transfer is
        std::string_view message;
    };
    const std::vector<Probe> probes{
        {"req=00 ", messages::kSetOperatingModeFailed}, {"req=05 ", messages::kLoadWaveformFailed},
        {"req=10 ", messages::kTriggerGpifFailed},      {"req=03 ", messages::kReadPioPortFailed},
        {"req=08 ", messages::kSingleWriteFailed},      {"req=12 ", messages::kTriggerGpifFailed}};
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.request);
        int n = 0;  // the number of the first control transfer of that request
        for (const std::string& line : goodTrace) {
            if (line.starts_with("ctrl ")) {
                ++n;
                if (line.find(probe.request) != std::string::npos) {
                    break;
                }
            }
        }
        const CliRun run = Run({"--sim", "--sim-refuse-request", std::to_string(n), "--trace",
                                path("fatal.trace"), "id", "erase"});
        EXPECT_EQ(run.status, 2);
        const std::string_view caption = probe.message == messages::kSingleWriteFailed
                                             ? messages::kSingleWriteCaption
                                             : messages::kBoardCaption;
        EXPECT_EQ(run.err, MessageLine(caption, probe.message));
        const std::vector<std::string> trace = Lines(ReadWholeFile(path("fatal.trace")));
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.back(), "close");
        EXPECT_THAT(trace[trace.size() - 2], HasSubstr(probe.request));
        EXPECT_THAT(trace[trace.size() - 2], testing::EndsWith("-> fail"));
        // Up to the refusal the run is the good one.
        EXPECT_TRUE(std::equal(trace.begin(), trace.end() - 2, goodTrace.begin()));
    }
}

TEST_F(CliTest, UnpluggedBoardTakesTheFatalPath) {
    const CliRun run = Run({"--sim", "--sim-unplug-at", "40", "--trace", path("t.trace"), "prog",
                            hexFile(), "verify", hexFile()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(messages::kBoardCaption));
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("t.trace")));
    ASSERT_GE(trace.size(), 41u);
    EXPECT_EQ(trace.back(), "close");
    EXPECT_THAT(trace[trace.size() - 2], testing::EndsWith("-> fail"));
    EXPECT_THAT(trace[40], testing::EndsWith("-> fail"));  // the 40th transfer, after the open
}

// --- No file is lost ----------------------------------------------------------------------------

// The trace is never written onto a file the run reads or makes: an existing file matched by its
// identity (another name, a hard link), the dump's file by its path.
TEST_F(CliTest, TraceIsNeverWrittenOntoAFileOfTheRun) {
    WriteWholeFile(path("chip.bin"), "chip");
    std::filesystem::create_hard_link(hexFile(), path("linked.hex"));
    std::filesystem::create_directories(dir_ / "sub");
    struct Case {
        std::vector<std::string> args;
        const char* complaint;
    };
    const std::vector<Case> cases{
        {{"--trace", hexFile(), "--sim", "prog", hexFile()}, "is the file of prog"},
        {{"--trace", path("linked.hex"), "--sim", "verify", hexFile()}, "is the file of verify"},
        {{"--trace", path("sub/../program.hex"), "--sim", "id", "prog", hexFile()}, "of prog"},
        {{"--trace", path("chip.bin"), "--sim", "--sim-flash", path("chip.bin"), "id"},
         "is the --sim-flash file"},
        {{"--trace", path("sub/../new.hex"), "--sim", "dump", path("new.hex")}, "of dump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr(c.complaint));
        EXPECT_THAT(run.out, IsEmpty());
    }
    EXPECT_EQ(ReadWholeFile(hexFile()), fixture_.text);
    EXPECT_EQ(ReadWholeFile(path("chip.bin")), "chip");
    EXPECT_FALSE(std::filesystem::exists(path("new.hex")));
}

// A run that dumps twice to one file: the first dump makes it, the second finds it there and
// refuses, and the file keeps the first dump's bytes although the chip changed in between.
TEST_F(CliTest, SecondDumpToOneFileIsRefusedAndTheFirstKept) {
    WriteWholeFile(path("chip.bin"), Raw(fixture_.image));
    const CliRun run = Run({"--sim", "--quiet", "--sim-flash", path("chip.bin"), "dump",
                            path("dump.hex"), "erase", "dump", path("dump.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("dump.hex exists already; it is not overwritten"));
    EXPECT_EQ(LoadWithProductLoader(path("dump.hex")), fixture_.image);
    // No temporary file of the dumps is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr(".tmp")));
    }
}

TEST_F(CliTest, DumpIntoAFolderThatCannotTakeItIsRefusedBeforeTheBoard) {
    const CliRun run =
        Run({"--sim", "--trace", path("t.trace"), "id", "dump", path("no-such-folder/d.hex")});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("dump: no new file can be made there"));
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(ReadWholeFile(path("t.trace")), "");
}

// A trace that cannot be written (a full disk) is reported; the run itself goes on as it would.
TEST_F(CliTest, TraceWriteErrorIsReportedAndTheRunGoesOn) {
    const CliRun good = Run({"--sim", "id"});
    const CliRun run = Run({"--sim", "--trace", "/dev/full", "id"});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, good.out);
    EXPECT_THAT(run.err, HasSubstr("the trace file /dev/full could not be written whole"));
}

// Standard output into a pipe nobody reads: no SIGPIPE ends the run; the write error is reported
// and the commands run to their end (the trace ends with the close of a whole run).
TEST_F(CliTest, ClosedPipeOnStandardOutputIsReportedNotFatal) {
    const CliRun good = Run({"--sim", "--trace", path("good.trace"), "prog", hexFile()});
    ASSERT_EQ(good.status, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args{"--sim", "--trace", path("t.trace"), "prog", hexFile()};
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 6);
    EXPECT_THAT(ReadWholeFile(path("err")), HasSubstr("standard output could not be written"));
    EXPECT_EQ(ReadWholeFile(path("t.trace")), ReadWholeFile(path("good.trace")));
}

// --- Signals -------------------------------------------------------------------------------------

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

class StopSignal : public CliTest, public testing::WithParamInterface<SignalCase> {};

// A signal in the middle of PROG.: the run ends at the next transfer boundary. Nothing more is
// sent after it but the power-off level of port 0, the board is closed once, and instead of the
// fatal path's box the program says that the chip may be partly programmed.
TEST_P(StopSignal, EndsTheRunCleanlyAtTheNextTransfer) {
    std::vector<std::string> args{"--sim", "--trace", path("t.trace")};
    for (int i = 0; i < 20; ++i) {  // long enough to be caught in the middle
        args.insert(args.end(), {"prog", hexFile(), "verify", hexFile()});
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until PROG. is well under way (bounded, so that a hang fails the test).
    for (int i = 0; i < 6000 && Lines(ReadWholeFile(path("t.trace"))).size() < 5000; ++i) {
        usleep(10000);
    }
    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), GetParam().status);
    const std::string err = ReadWholeFile(path("err"));
    EXPECT_THAT(err, HasSubstr(std::string("stopped by ") + GetParam().name));
    EXPECT_THAT(err, HasSubstr("the chip may be partly programmed"));
    EXPECT_THAT(err, testing::Not(HasSubstr(messages::kBoardCaption)));
    EXPECT_THAT(err, testing::Not(HasSubstr(messages::kAppCaption)));
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("t.trace")));
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.back(), "close");
    EXPECT_EQ(trace[trace.size() - 2], "ctrl in req=02 val=0008 idx=0000 len=2 -> ok 08 00");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "close"), 1);
    // A refused transfer was never sent, so none shows on the trace.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.ends_with("-> fail"); }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cli, StopSignal,
                         testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                         SignalCase{"SIGTERM", SIGTERM, 143},
                                         SignalCase{"SIGHUP", SIGHUP, 129}),
                         [](const testing::TestParamInfo<SignalCase>& p) { return p.param.name; });

// --- Trace format ------------------------------------------------------------------------------

TEST_F(CliTest, TraceHasOneWellFormedLinePerTransfer) {
    const CliRun run = Run({"--sim", "--trace", path("t.trace"), "id", "read", "2"});
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("t.trace")));
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), "open Ezusb-0 -> 1");
    EXPECT_EQ(trace.back(), "close");
    const std::regex control(
        "ctrl (in|out) req=[0-9A-F]{2} val=[0-9A-F]{4} idx=[0-9A-F]{4} len=[0-9]+( [0-9A-F]{2})*"
        " -> (ok|fail)( [0-9A-F]{2})*");
    const std::regex bulk(
        "bulk (out|in) pipe=[23] len=[0-9]+( [0-9A-F]{2})* -> (ok|fail)"
        "( [0-9A-F]{2})*");
    std::size_t bulkIn = 0;
    for (std::size_t i = 1; i + 1 < trace.size(); ++i) {
        EXPECT_TRUE(std::regex_match(trace[i], control) || std::regex_match(trace[i], bulk))
            << trace[i];
        if (trace[i].starts_with("bulk in pipe=3 len=24 -> ok")) {
            ++bulkIn;
            EXPECT_EQ(trace[i].size(), std::string("bulk in pipe=3 len=24 -> ok").size() + 3 * 24);
        }
    }
    EXPECT_EQ(bulkIn, 2u + 64u);  // two ID bytes, 64 block bytes
}

// --- Output modes ------------------------------------------------------------------------------

TEST_F(CliTest, QuietPrintsOnlyWhatEachCommandLeavesBehind) {
    const CliRun run = Run({"--sim", "--quiet", "prog", hexFile(), "verify", hexFile()});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ChipID = 0A\nDONE\n" + Printed(Dump(Block(fixture_.image, 0xFF))) +
                           "V-OK\n" + ChecksumLine(fixture_.image, fixture_.image));
}

TEST_F(CliTest, OnATerminalProgAndVerifyDrawABarInsteadOfBlockLines) {
    const CliRun run = RunOnTerminal({"--sim", "prog", hexFile(), "verify", hexFile()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\rPROG.  [" + std::string(32, '#') + "] 256/256"));
    EXPECT_THAT(run.out, HasSubstr("\rVERIFY [" + std::string(32, '#') + "] 256/256"));
    EXPECT_THAT(run.out, HasSubstr("DONE"));
    std::string checksum = ChecksumLine(fixture_.image, fixture_.image);
    checksum.insert(checksum.size() - 1, "\r");  // the terminal's line end
    EXPECT_THAT(run.out, testing::EndsWith("V-OK\r\n" + checksum));
    // The dump of the last block stays on screen after VERIFY's bar, before V-OK.
    std::string lastDump = Dump(Block(fixture_.image, 0xFF));
    EXPECT_THAT(run.out, HasSubstr(lastDump + "V-OK"));
    // No per-block status lines: the terminal turns LF into CR LF, so a line would be "7F \r\n".
    EXPECT_THAT(run.out, testing::Not(HasSubstr("\n7F \r\n")));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("\n7F\r\n")));
}

TEST_F(CliTest, OnATerminalDumpShowsOnlyItsBar) {
    const CliRun run = RunOnTerminal({"--sim", "dump", path("dump.hex")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, testing::StartsWith("\rdump   [" + std::string(0, '#')));
    EXPECT_THAT(run.out, testing::EndsWith("\rdump   [" + std::string(32, '#') + "] 256/256\r\n"));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("READ:")));
    EXPECT_EQ(Lines(ReadWholeFile(path("dump.hex"))).size(), 257u);
}

}  // namespace
