// averlin-cli on the clocked virtual board: each command's modelled figures, and the chip's busy
// times made longer with --sim-busy-scale.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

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

}  // namespace
