// averlin-cli's usage errors (exit 1, nothing sent to the board, not even the open on the
// trace), --help and --version.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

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
        UsageCase{"UnknownOption", {"--sim", "--rapid", "id"}, "unknown option --rapid"},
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
                  {"--sim", "--rapid", "--sim-id", "G1", "id"},
                  "unknown option --rapid"},
        UsageCase{"UnknownBeforeMissingValue",
                  {"--sim", "--rapid", "--sim-id"},
                  "unknown option --rapid"},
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

}  // namespace
