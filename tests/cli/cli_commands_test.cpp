// averlin-cli's commands one by one on the virtual board, what each prints and leaves on the chip,
// and PROG. -> VERIFY -> dump round trips (the small program, the chip maker's file).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cli_rig.h"

using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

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

}  // namespace
