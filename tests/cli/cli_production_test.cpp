// averlin-cli as a production line runs it, on the virtual board: the file's checksum record and
// protection data, the chip's checksum, the chip's ID checked before anything is written, and
// list without a board.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "image/file_sections.h"
#include "support/board_under_test.h"
#include "support/run_cli.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

const std::filesystem::path kRealFixture =
    std::filesystem::path(AVERLIN_SHARED_DIR) / "fixtures/real-hex/usb_uart_um.hex";

// The fixture's checksum record: the data record after its `04 0020` record.
constexpr std::string_view kFixtureChecksumRecord = ":020000002b2ea5";

// The record with the checksum changed to 2B2F (its own record checksum kept right).
constexpr std::string_view kChangedChecksumRecord = ":020000002B2FA4";

class ProductionTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kRealFixture)) {
            GTEST_SKIP() << "no shared fixture at " << kRealFixture;
        }
    }
    std::string real() const { return kRealFixture.string(); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // On the board of this binary's run (board_under_test.h).
    CliRun Run(std::vector<std::string> args) {
        if (Fx2BoardUnderTest()) {
            args.insert(args.begin(), "--sim-firmware");
        }
        args.insert(args.begin(), "--sim");
        return RunCli(args, dir_);
    }
    // A copy of the fixture with `from` replaced by `to`.
    std::string CopyWith(std::string_view name, std::string_view from, std::string_view to) {
        std::string text = ReadWholeFile(kRealFixture);
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
        WriteWholeFile(dir_ / name, text);
        return path(name);
    }

    TempDir dir_;
};

// --- The chip's checksum -----------------------------------------------------------------------

struct ChecksumCase {
    const char* name;
    std::vector<std::string> commands;  // FIXTURE stands for the fixture's path
    int status;
    std::string lastLine;  // the last line of standard output
};

class ChipChecksum : public ProductionTest, public testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChipChecksum, PrintsTheSumsAndTheirVerdict) {
    std::vector<std::string> args{"--quiet"};
    for (const std::string& word : GetParam().commands) {
        args.push_back(word == "FIXTURE" ? real() : word);
    }
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), GetParam().lastLine);
}

INSTANTIATE_TEST_SUITE_P(
    Production, ChipChecksum,
    testing::Values(ChecksumCase{"ErasedChip", {"checksum"}, 0, "checksum: chip 0000"},
                    ChecksumCase{"ProgrammedChip",
                                 {"prog", "FIXTURE", "checksum", "FIXTURE"},
                                 0,
                                 "checksum: chip 2B2E, file 2B2E, same"},
                    // The word after checksum is a command, not its file.
                    ChecksumCase{
                        "FollowedByACommand", {"prog", "FIXTURE", "checksum", "id"}, 0, "ID:0A"},
                    ChecksumCase{"FileAgainstAnErasedChip",
                                 {"checksum", "FIXTURE"},
                                 4,
                                 "checksum: chip 0000, file 2B2E, differs"},
                    ChecksumCase{"AfterVerify",
                                 {"prog", "FIXTURE", "verify", "FIXTURE"},
                                 0,
                                 "checksum: chip 2B2E, file 2B2E, same"},
                    // After a difference VERIFY reads the whole chip for its sum.
                    ChecksumCase{"AfterAFailedVerify",
                                 {"verify", "FIXTURE"},
                                 4,
                                 "checksum: chip 0000, file 2B2E, differs"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProductionTest, ChecksumOfTheChipReadsTheWholeFlashInOneTargetAccess) {
    const CliRun run = Run({"--trace", path("t.trace"), "checksum"});
    ASSERT_EQ(run.status, 0) << run.err;
    // One launch of the chip (XRES asserted through port 0) begins one target access.
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("t.trace")));
    EXPECT_EQ(std::count(trace.begin(), trace.end(),
                         "ctrl in req=02 val=0004 idx=0000 len=2 -> ok 04 00"),
              1);
    const std::vector<std::string> out = Lines(run.out);
    const auto blockReads = std::count_if(
        out.begin(), out.end(), [](const std::string& line) { return line.starts_with("READ:"); });
    EXPECT_EQ(blockReads, 256);
}

// --- The file's checksum record and protection data --------------------------------------------

struct FileCase {
    const char* name;
    std::string_view from;  // what the copy of the fixture changes
    std::string_view to;
    bool lenient;
    int status;
    std::string complaint;  // on standard error
};

class FileChecksum : public ProductionTest, public testing::WithParamInterface<FileCase> {};

// A file whose checksum record is not the sum of its image is refused before the board is
// opened, naming both sums; --lenient skips the comparison.
TEST_P(FileChecksum, IsComparedWithTheImageBeforeTheBoardIsOpened) {
    const std::string file = CopyWith("copy.hex", GetParam().from, GetParam().to);
    std::vector<std::string> args{"--trace", path("t.trace")};
    if (GetParam().lenient) {
        args.push_back("--lenient");
    }
    args.insert(args.end(), {"--quiet", "prog", file});
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().complaint));
    if (GetParam().status == 5) {
        EXPECT_THAT(run.out, IsEmpty());
        EXPECT_EQ(ReadWholeFile(path("t.trace")), "") << "something was sent to the board";
    } else {
        EXPECT_THAT(run.out, HasSubstr("DONE"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Production, FileChecksum,
    testing::Values(FileCase{"RecordOneHigher", kFixtureChecksumRecord, kChangedChecksumRecord,
                             false, 5,
                             "its checksum record says 2B2F, but the image it loads sums to 2B2E"},
                    FileCase{"RecordZero", kFixtureChecksumRecord, ":020000000000FE", false, 5,
                             "its checksum record says 0000, but the image it loads sums to 2B2E"},
                    FileCase{"LenientSkipsTheComparison", kFixtureChecksumRecord,
                             kChangedChecksumRecord, true, 0, "64 bytes of protection data"}),
    [](const auto& param) { return std::string(param.param.name); });

// The protection data gets one line on standard error, once for a file that several commands
// read, and none for a file without it.
TEST_F(ProductionTest, ProtectionDataIsNamedOncePerFile) {
    const CliRun run = Run({"--quiet", "prog", real(), "verify", real()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = "averlin-cli: prog: " + real() +
                             ": 64 bytes of protection data; Averlin does not write protection, "
                             "so the chip stays readable\n";
    EXPECT_EQ(run.err, line);

    // The same image without its protection section (the 04 0010 record and its data).
    std::string text = ReadWholeFile(kRealFixture);
    const std::size_t from = text.find(":020000040010");
    const std::size_t to = text.find(":020000040020");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    text.erase(from, to - from);
    WriteWholeFile(dir_ / "unprotected.hex", text);
    const CliRun plain = Run({"--quiet", "prog", path("unprotected.hex")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_THAT(plain.err, IsEmpty());
}

// --- The chip's ID ---------------------------------------------------------------------------

struct IdCase {
    const char* name;
    std::vector<std::string> chip;  // the virtual chip's options
    std::vector<std::string> expect;
    int status;
    std::string shown;      // the ID GET ID shows
    std::string complaint;  // empty: none
};

class ExpectId : public ProductionTest, public testing::WithParamInterface<IdCase> {};

// Another ID ends the run after GET ID, before any command: the trace is that of `id` alone.
TEST_P(ExpectId, EndsTheRunBeforeTheFlashIsTouched) {
    std::vector<std::string> args = GetParam().chip;
    args.insert(args.end(), GetParam().expect.begin(), GetParam().expect.end());
    args.insert(args.end(), {"--trace", path("t.trace"), "prog", real(), "verify", real()});
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_THAT(run.out, testing::StartsWith("ChipID = " + GetParam().shown +
                                             "\nID:" + GetParam().shown + "\n"));
    if (GetParam().complaint.empty()) {
        EXPECT_THAT(run.out, HasSubstr("V-OK"));
        return;
    }
    EXPECT_THAT(run.err, HasSubstr("averlin-cli: " + GetParam().complaint + "\n"));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("DONE")));
    std::vector<std::string> idAlone = GetParam().chip;
    idAlone.insert(idAlone.end(), {"--trace", path("id.trace"), "id"});
    ASSERT_EQ(Run(idAlone).status, 0);
    EXPECT_EQ(ReadWholeFile(path("t.trace")), ReadWholeFile(path("id.trace")));
}

INSTANTIATE_TEST_SUITE_P(
    Production, ExpectId,
    testing::Values(IdCase{"Matches", {}, {"--expect-id", "0A"}, 0, "0A", ""},
                    IdCase{"MatchesWithPrefixInLowerCase", {}, {"--expect-id=0x0a"}, 0, "0A", ""},
                    IdCase{"OtherIdOnTheDefaultChip",
                           {},
                           {"--expect-id", "0B"},
                           7,
                           "0A",
                           "the chip's ID is 0A, expected 0B"},
                    IdCase{"ChipWithAnotherId",
                           {"--sim-id", "21"},
                           {"--expect-id", "A"},
                           7,
                           "21",
                           "the chip's ID is 21, expected 0A"}),
    [](const auto& param) { return std::string(param.param.name); });

// --- The production log --------------------------------------------------------------------

// Every line of a log, parsed; a line that is not one whole JSON object fails the test.
std::vector<nlohmann::json> LogLines(const std::filesystem::path& log) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(ReadWholeFile(log))) {
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << line;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// The fields every line has, each of its type (a string, or null where the value is not known).
void ExpectEveryField(const nlohmann::json& line) {
    static const std::regex kIsoUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    ASSERT_TRUE(line.contains("time") && line["time"].is_string()) << line;
    EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(), kIsoUtc)) << line;
    for (const char* field : {"board", "serial", "file", "file_checksum", "chip_id"}) {
        ASSERT_TRUE(line.contains(field)) << field << " in " << line;
        EXPECT_TRUE(line[field].is_string() || line[field].is_null()) << field << " in " << line;
    }
    for (const char* field : {"command", "result"}) {
        ASSERT_TRUE(line.contains(field) && line[field].is_string()) << field << " in " << line;
    }
    ASSERT_TRUE(line.contains("exit_status") && line["exit_status"].is_number_integer()) << line;
    ASSERT_TRUE(line.contains("seconds") && line["seconds"].is_number()) << line;
    EXPECT_GE(line["seconds"].get<double>(), 0.0);
    EXPECT_EQ(line.size(), 10u) << line;
}

struct LogCase {
    const char* name;
    std::vector<std::string> args;  // FIXTURE stands for the fixture's path
    int status;
    // Per line: command, file_checksum, chip_id, result, exit_status, board ("" for null).
    std::vector<std::array<std::string, 6>> lines;
};

class ProductionLogLines : public ProductionTest, public testing::WithParamInterface<LogCase> {};

TEST_P(ProductionLogLines, HoldEveryFieldOfEachCommand) {
    std::vector<std::string> args{"--quiet", "--log", path("run.log")};
    for (const std::string& word : GetParam().args) {
        args.push_back(word == "FIXTURE" ? real() : word);
    }
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    std::vector<nlohmann::json> lines = LogLines(path("run.log"));
    ASSERT_EQ(lines.size(), GetParam().lines.size()) << ReadWholeFile(path("run.log"));
    // With --all the boards write in the order they end: compared in the order of the keys.
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a["board"].dump() < b["board"].dump(); });
    const auto text = [](const nlohmann::json& v) {
        return v.is_null() ? std::string() : v.is_string() ? v.get<std::string>() : v.dump();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json& line = lines[i];
        const auto& want = GetParam().lines[i];
        ExpectEveryField(line);
        EXPECT_EQ(text(line["command"]), want[0]) << line;
        EXPECT_EQ(text(line["file_checksum"]), want[1]) << line;
        EXPECT_EQ(text(line["chip_id"]), want[2]) << line;
        EXPECT_EQ(text(line["result"]), want[3]) << line;
        EXPECT_EQ(text(line["exit_status"]), want[4]) << line;
        EXPECT_EQ(text(line["board"]), want[5]) << line;
        const bool withFile = want[0] == "prog" || want[0] == "verify";
        EXPECT_EQ(text(line["file"]), withFile ? real() : "") << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Production, ProductionLogLines,
    testing::Values(LogCase{"ProgAndVerify",
                            {"prog", "FIXTURE", "verify", "FIXTURE"},
                            0,
                            {{"prog", "2B2E", "0A", "success", "0", "sim-1"},
                             {"verify", "2B2E", "0A", "success", "0", "sim-1"}}},
                    // The ID check has its line; the commands it stopped have none.
                    LogCase{"WrongChip",
                            {"--expect-id", "0B", "prog", "FIXTURE"},
                            7,
                            {{"expect-id", "", "0A", "wrong chip", "7", "sim-1"}}},
                    LogCase{"NoChip",
                            {"--sim-no-chip", "id", "erase"},
                            3,
                            {{"id", "", "", "target timed out", "3", "sim-1"}}},
                    LogCase{"NoBoard",
                            {"--sim-no-board", "id"},
                            2,
                            {{"id", "", "", "board failure", "2", "sim-1"}}},
                    // A line per board, each with its own result.
                    LogCase{
                        "EveryBoard",
                        {"--sim-boards", "3", "--sim-board", "2", "--sim-no-chip", "--all", "id"},
                        3,
                        {{"id", "", "0A", "success", "0", "sim-1"},
                         {"id", "", "", "target timed out", "3", "sim-2"},
                         {"id", "", "0A", "success", "0", "sim-3"}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Runs that share a log at once each append their lines whole: none cuts into another.
TEST_F(ProductionTest, RunsAtOnceShareOneLog) {
    constexpr int kRuns = 4;
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        std::vector<std::string> args{"--sim",        "--quiet", "--log", path("shared.log"),
                                      "--sim-boards", "4",       "--all", "id",
                                      "read",         "1",       "id"};
        std::vector<char*> argv = Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    }
    const std::vector<nlohmann::json> lines = LogLines(path("shared.log"));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kRuns * 4 * 3));
    for (const nlohmann::json& line : lines) {
        ExpectEveryField(line);
    }
}

// A log that would be written onto a file of the run, or that cannot be opened, ends the run
// before the board is opened.
TEST_F(ProductionTest, ALogThatCannotBeKeptIsRefusedFirst) {
    const std::string copy = CopyWith("copy.hex", "", "");
    const std::string before = ReadWholeFile(copy);
    const struct {
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {{"--log", copy, "prog", copy}, "--log " + copy + " is the file of prog"},
        {{"--log", path("t.trace"), "--trace", path("t.trace"), "id"}, "is the --trace file"},
        {{"--log", path("missing/run.log"), "id"}, "cannot be opened for appending"},
    };
    for (const auto& c : cases) {
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.complaint));
        EXPECT_THAT(run.out, IsEmpty());
    }
    EXPECT_EQ(ReadWholeFile(copy), before);
}

// --- Part sizes --------------------------------------------------------------------------------

// A small image: four bytes at 0000; the loader fills the rest with 30.
constexpr std::string_view kSmallImage = ":0400000001020304F2\r\n:00000001FF\r\n";

// The block numbers PROG. ("00 ") and VERIFY ("00") print, one line each.
std::size_t BlockLines(const std::string& out, bool prog) {
    static const std::regex kProg("[0-9A-F]{2} ");
    static const std::regex kVerify("[0-9A-F]{2}");
    std::size_t n = 0;
    for (const std::string& line : Lines(out)) {
        n += std::regex_match(line, prog ? kProg : kVerify) ? 1u : 0u;
    }
    return n;
}

class PartSize : public ProductionTest, public testing::WithParamInterface<int> {};

// --flash-kb K programs, verifies and dumps the part's K * 16 blocks, on a chip of that size.
TEST_P(PartSize, CoversThePartsBlocks) {
    const std::string kb = std::to_string(GetParam());
    const std::size_t blocks = static_cast<std::size_t>(GetParam()) * 16;
    WriteWholeFile(dir_ / "small.hex", kSmallImage);
    const CliRun run = Run({"--flash-kb", kb, "--sim-flash-kb", kb, "prog", path("small.hex"),
                            "verify", path("small.hex"), "dump", path("dump.hex")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = run.out;
    const std::size_t verifyAt = out.find("DONE\n");
    ASSERT_NE(verifyAt, std::string::npos);
    EXPECT_EQ(BlockLines(out.substr(0, verifyAt), true), blocks);
    EXPECT_EQ(BlockLines(out.substr(verifyAt), false), blocks);
    EXPECT_THAT(out, HasSubstr("V-OK\n"));
    const std::vector<std::string> dump = Lines(ReadWholeFile(path("dump.hex")));
    ASSERT_EQ(dump.size(), blocks + 1);  // a record per block and the end record
    EXPECT_EQ(dump.back(), ":00000001FF\r");
    // The last block read is the part's last.
    EXPECT_THAT(out, HasSubstr("READ:" + std::string(1, "0123456789ABCDEF"[(blocks - 1) >> 4]) +
                               std::string(1, "0123456789ABCDEF"[(blocks - 1) & 15]) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Production, PartSize, testing::Values(4, 8, 16),
                         [](const auto& param) { return std::to_string(param.param) + "KB"; });

struct PartCase {
    const char* name;
    std::vector<std::string> args;  // FIXTURE and SMALL stand for the files
    int status;
    std::string complaint;
};

class PartMismatch : public ProductionTest, public testing::WithParamInterface<PartCase> {};

TEST_P(PartMismatch, IsRefusedOrFails) {
    WriteWholeFile(dir_ / "small.hex", kSmallImage);
    WriteWholeFile(dir_ / "flash16.bin", std::string(16384, '\x11'));
    std::vector<std::string> args;
    for (const std::string& word : GetParam().args) {
        args.push_back(word == "FIXTURE"   ? real()
                       : word == "SMALL"   ? path("small.hex")
                       : word == "FLASH16" ? path("flash16.bin")
                                           : word);
    }
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().complaint));
}

INSTANTIATE_TEST_SUITE_P(
    Production, PartMismatch,
    testing::Values(
        // The chip refuses a block past its flash: the host's 16 KB PROG. times out there.
        PartCase{"SixteenKilobytesOnAnEightKilobyteChip",
                 {"--sim-flash-kb", "8", "prog", "SMALL"},
                 3,
                 "(It seems no chip is inserted.)"},
        PartCase{"FileLargerThanThePart",
                 {"--flash-kb", "8", "prog", "FIXTURE"},
                 5,
                 "line 129: data beyond the 8 KB of flash of the part"},
        // With --lenient the file programs as far as the part goes, and the rest is named.
        PartCase{"FileLargerThanThePartLenient",
                 {"--lenient", "--flash-kb", "8", "--sim-flash-kb", "8", "prog", "FIXTURE"},
                 0,
                 "8192 data bytes lie past the end of the 8 KB part: they are not programmed"},
        PartCase{"ReadPastThePart",
                 {"--flash-kb", "4", "read", "40"},
                 1,
                 "read 40: the block is past the end of the 4 KB part (blocks 00 to 3F)"},
        PartCase{"FlashFileLargerThanTheChip",
                 {"--sim-flash", "FLASH16", "--sim-flash-kb", "8", "id"},
                 1,
                 "is larger than 8192 bytes"},
        PartCase{"NoSuchPart", {"--flash-kb", "32", "id"}, 1, "--flash-kb wants 4, 8 or 16"},
        PartCase{
            "NoSuchChip", {"--sim-flash-kb", "2", "id"}, 1, "--sim-flash-kb wants 4, 8 or 16"}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Kept blocks -------------------------------------------------------------------------------

struct KeepCase {
    const char* name;
    std::string list;
    std::vector<int> kept;  // the blocks that must keep the chip's bytes
    std::string named;      // how prog's line names them
};

class KeepBlocks : public ProductionTest, public testing::WithParamInterface<KeepCase> {};

// The kept blocks hold what the chip held before PROG., the rest the image; VERIFY in the same
// run compares against that and succeeds.
TEST_P(KeepBlocks, LeaveTheirBlocksAsTheChipHeldThem) {
    std::string chip(16384, '\0');
    for (std::size_t i = 0; i < chip.size(); ++i) {
        chip[i] = static_cast<char>(0xA0 + (i / 64) % 16);  // every block a pattern of its own
    }
    WriteWholeFile(dir_ / "chip.bin", chip);
    const CliRun run = Run({"--sim-flash", path("chip.bin"), "--keep-blocks", GetParam().list,
                            "--quiet", "prog", real(), "verify", real(), "dump", path("dump.hex")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("V-OK\n"));
    EXPECT_THAT(run.err,
                HasSubstr("programmed with what they held): blocks " + GetParam().named + "\n"));
    TargetImage expected{};
    ASSERT_TRUE(LoadFileImage(kRealFixture, expected));
    for (const int b : GetParam().kept) {
        std::copy_n(chip.begin() + b * 64, 64, expected.begin() + b * 64);
    }
    TargetImage dumped{};
    ASSERT_TRUE(LoadFileImage(path("dump.hex"), dumped));
    for (std::size_t b = 0; b < 256; ++b) {
        EXPECT_TRUE(std::equal(dumped.begin() + b * 64, dumped.begin() + b * 64 + 64,
                               expected.begin() + b * 64))
            << "block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Production, KeepBlocks,
    testing::Values(KeepCase{"LastBlock", "FF", {0xFF}, "FF"},
                    KeepCase{
                        "RangeAndOne", "F0-F3,0x3a", {0x3A, 0xF0, 0xF1, 0xF2, 0xF3}, "3A, F0-F3"},
                    KeepCase{"FirstBlock", "0", {0}, "00"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProductionTest, KeptBlocksThatCannotBeKeptAreRefused) {
    const struct {
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {{"--keep-blocks", "FF", "verify", real()}, "no prog is given"},
        {{"--keep-blocks", "F0-E0", "prog", real()}, "not 'F0-E0'"},
        {{"--keep-blocks", "100", "prog", real()}, "not '100'"},
        {{"--keep-blocks", "3A,", "prog", real()}, "not '3A,'"},
        {{"--flash-kb", "8", "--keep-blocks", "80", "prog", real()},
         "block 80 is past the end of the 8 KB part"},
    };
    for (const auto& c : cases) {
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.complaint));
        EXPECT_THAT(run.out, IsEmpty());
    }
}

// --- No board --------------------------------------------------------------------------------

TEST_F(ProductionTest, ListWithoutABoardSaysSoAndSucceeds) {
    for (const bool json : {false, true}) {
        std::vector<std::string> args{"--sim-no-board", "list"};
        if (json) {
            args.push_back("--json");
        }
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "averlin-cli: no programmer board found\n");
        EXPECT_EQ(run.out, json ? "[]\n" : "");
    }
}

}  // namespace
