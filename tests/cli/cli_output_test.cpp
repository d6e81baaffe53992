// What averlin-cli writes of a run: the trace's format, --quiet, and the bar on a terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;

namespace {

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
